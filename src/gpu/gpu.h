// The GPU room's face: GPU layer drawing and GPU presentation on OpenGL ES,
// chosen at start-up, with the CPU compositor as the fall-back whenever a
// step of the GPU path fails.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zv {

struct Engine;
struct ObjectNode;
struct PixelImage;
class GpuRenderer;  // gpu/renderer.h

// How a run chooses its drawing: the settings decide, or --gpu / --cpu.
enum class DrawingChoice { Settings, Gpu, Cpu };

struct GpuState {
    GpuState();
    ~GpuState();
    GpuState(const GpuState&) = delete;
    GpuState& operator=(const GpuState&) = delete;

    std::unique_ptr<GpuRenderer> renderer;
    // The layer the GPU frame is read back into (normalised path), or none.
    std::string direct_source;
    // Once the GPU path failed, the CPU draws for the rest of the run.
    bool fell_back = false;
};

// Start-up: decides between GPU and CPU drawing (the options' choice, else
// the settings) and starts the renderer; the options may name a start step
// to fail on purpose ("display", "initialise", "context", "current",
// "capabilities", "target", "shader", "upload", "present"), so that tests
// take the fall-back path, or "lost" for one device loss at the first frame.
// A failure at any step shows its message and the fall-back notice, and the
// run goes on drawing on the CPU. Never fails the start.
void start_gpu_drawing(Engine& e);
// Shutdown: releases the renderer and its textures.
void stop_gpu_drawing(Engine& e);
// GPU presentation (drawing modes 0 and 1) is in force.
bool gpu_presents(const Engine& e);
// Presents the canvas through the drawing mode's pass at the presentation
// size. False when it failed: the caller shows the CPU picture, and the
// CPU draws from now on.
bool present_through_gpu(Engine& e, const PixelImage& canvas);
// The canvas through the drawing mode's pass at width x height into `out`,
// as the window would show it. False when GPU presentation is not in force
// or failed (nothing falls back here: the next presented frame does that).
bool gpu_picture_at(Engine& e, const PixelImage& canvas, int width, int height, PixelImage& out);

// The engine hooks the lower rooms call (engine/engine.h).
int gpu_layer_update(Engine& e, ObjectNode* node, const std::string& path, int64_t upload, int64_t direct,
                     bool draw_now);
bool draw_gpu_frame(Engine& e);
bool gpu_picture(Engine& e, const PixelImage& canvas, PixelImage& out);
void gpu_image_handoff(Engine& e, ObjectNode* source, ObjectNode* destination, bool snapshot);

}  // namespace zv
