// SDL2, opened when the first window run starts (create_sdl_platform): a
// headless run, --version and the other runs without a window never map it
// nor the fifty libraries it brings (X11, Wayland, the sound servers).
// The backend's files call SDL as usual through the pointers below.
#pragma once

#include <SDL.h>

#include "platform/libraries.h"

// Every SDL function the backend calls, once.
#define ZV_SDL_SYMBOLS(X) \
    X(SDL_CloseAudioDevice) X(SDL_CreateColorCursor) X(SDL_CreateRGBSurfaceWithFormatFrom) X(SDL_CreateRenderer)   \
    X(SDL_CreateSystemCursor) X(SDL_CreateTexture) X(SDL_CreateWindow) X(SDL_DestroyRenderer)                      \
    X(SDL_DestroyTexture) X(SDL_DestroyWindow) X(SDL_DisableScreenSaver) X(SDL_EnableScreenSaver)                  \
    X(SDL_FlashWindow) X(SDL_FreeCursor) X(SDL_FreeSurface) X(SDL_GL_GetCurrentContext)                            \
    X(SDL_GL_GetCurrentWindow) X(SDL_GL_MakeCurrent) X(SDL_GameControllerClose) X(SDL_GameControllerGetAxis)       \
    X(SDL_GameControllerGetButton) X(SDL_GameControllerGetButtonFromString) X(SDL_GameControllerOpen)              \
    X(SDL_GetClipboardText) X(SDL_GetDesktopDisplayMode) X(SDL_GetDisplayBounds) X(SDL_GetDisplayMode)             \
    X(SDL_GetError) X(SDL_GetVersion) X(SDL_GetGlobalMouseState) X(SDL_GetNumDisplayModes) X(SDL_GetNumVideoDisplays)                \
    X(SDL_GetRendererOutputSize) X(SDL_GetScancodeName) X(SDL_GetWindowBordersSize) X(SDL_GetWindowDisplayIndex)   \
    X(SDL_GetWindowFlags) X(SDL_GetWindowID) X(SDL_GetWindowPosition) X(SDL_GetWindowSize)                         \
    X(SDL_GetWindowSizeInPixels) X(SDL_HasClipboardText) X(SDL_HideWindow) X(SDL_Init) X(SDL_InitSubSystem)        \
    X(SDL_IsGameController) X(SDL_JoystickGetDeviceInstanceID) X(SDL_LockAudioDevice) X(SDL_MaximizeWindow)        \
    X(SDL_MinimizeWindow) X(SDL_OpenAudioDevice) X(SDL_PauseAudioDevice) X(SDL_PollEvent) X(SDL_Quit)              \
    X(SDL_QuitSubSystem) X(SDL_RaiseWindow) X(SDL_RenderClear) X(SDL_RenderCopy) X(SDL_RenderPresent)              \
    X(SDL_RestoreWindow) X(SDL_SetClipboardText) X(SDL_SetCursor) X(SDL_SetHint) X(SDL_SetRenderDrawColor)         \
    X(SDL_SetTextInputRect) X(SDL_SetTextureBlendMode) X(SDL_SetWindowAlwaysOnTop) X(SDL_SetWindowDisplayMode)     \
    X(SDL_SetWindowFullscreen) X(SDL_SetWindowMinimumSize) X(SDL_SetWindowOpacity) X(SDL_SetWindowPosition)        \
    X(SDL_SetWindowResizable) X(SDL_SetWindowSize) X(SDL_SetWindowTitle) X(SDL_ShowCursor)   \
    X(SDL_ShowWindow) X(SDL_StartTextInput) X(SDL_StopTextInput)                       \
    X(SDL_UnlockAudioDevice) X(SDL_UpdateTexture) X(SDL_WarpMouseGlobal) X(SDL_WarpMouseInWindow) X(SDL_free)

namespace zv::sdl_api {
ZV_SDL_SYMBOLS(ZV_LAZY_POINTER)
}  // namespace zv::sdl_api

namespace zv {

// The backend's calls find these pointers before SDL's own declarations.
using namespace sdl_api;

// Opens SDL2 the first time; false (with one line on stderr naming the
// package) when it cannot be loaded.
bool load_sdl();

}  // namespace zv
