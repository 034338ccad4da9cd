// FFmpeg (container, decoders, scaler, resampler), opened when the first
// movie plays. A file that plays movies says `using namespace ffmpeg_api;`
// and calls FFmpeg as usual once load_ffmpeg() has returned true.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/libraries.h"

// Every FFmpeg function the engine calls, once.
#define ZV_FFMPEG_SYMBOLS(X)                                                                                  \
    X(av_channel_layout_compare) X(av_channel_layout_copy) X(av_channel_layout_uninit) X(av_find_best_stream) \
    X(av_frame_alloc) X(av_frame_free) X(av_frame_unref) X(av_free) X(av_freep) X(av_log_set_level)          \
    X(av_malloc) X(av_packet_alloc) X(av_packet_clone) X(av_packet_free) X(av_packet_unref) X(av_read_frame) X(av_version_info) \
    X(avcodec_alloc_context3) X(avcodec_find_decoder) X(avcodec_free_context) X(avcodec_open2)               \
    X(avcodec_parameters_to_context) X(avcodec_receive_frame) X(avcodec_send_packet)                          \
    X(avformat_alloc_context) X(avformat_close_input) X(avformat_find_stream_info) X(avformat_open_input)    \
    X(avio_alloc_context) X(avio_context_free) X(swr_alloc_set_opts2) X(swr_convert) X(swr_free)            \
    X(swr_get_out_samples) X(swr_init) X(sws_freeContext) X(sws_getCachedContext) X(sws_scale)

namespace zv::ffmpeg_api {
ZV_FFMPEG_SYMBOLS(ZV_LAZY_POINTER)
}  // namespace zv::ffmpeg_api

namespace zv {

// Opens FFmpeg's libraries the first time; false (with one line on stderr
// naming the packages) when they cannot be loaded.
bool load_ffmpeg();

}  // namespace zv
