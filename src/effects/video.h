// video: frames of a video file streamed into one 512x512 texture and drawn
// full screen; the local time picks the frame. openVideo reads the file
// through the video layer it is given and owns the stream, its frame reader
// and the texture until closeVideo, which releases all three. A video that
// cannot be used is no reason to stop the show: openVideo says why, and the
// entry's own texture is drawn instead. One thread.
#pragma once

#include <cstdint>
#include <string>

#include "effects/effects.h"
#include "platform/d3d9/device.h"
#include "platform/video/video.h"

inline constexpr int kVideoTextureSize = 512;

// Null unless openVideo succeeded.
extern VideoStream* gVideoStream;
extern VideoStreamInfo gVideoInfo;
extern VideoFrameReader* gVideoFrames;
extern Texture* gVideoTexture;

// Opens `path` through `layer` (once, during loading, after gDevice exists)
// and fits gVideoQuad to the frame size. False and `error` when the stream,
// its reader or the texture cannot be had; nothing is kept then and
// renderVideo draws the entry's own texture.
bool openVideo(VideoLayer& layer, const char* path, std::string* error);
void closeVideo();

// The frame shown at local time t: fmod(t, 1) of the frame count, truncated
// (0 for an infinite or NaN t).
int32_t videoFramePosition(float t, uint32_t frameCount);
