#include "effects/video.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "effects/recipes.h"

VideoStream* gVideoStream = nullptr;
VideoStreamInfo gVideoInfo;
VideoFrameReader* gVideoFrames = nullptr;
Texture* gVideoTexture = nullptr;

namespace {

constexpr float kTexelStep = 1.0f / kVideoTextureSize;

int32_t sourceStride = 0;

// The load-time coordinates, put back by closeVideo.
constexpr TexCoord kVideoQuadTex0[4] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};

// Copies the packed bottom-up frame into the texture row for row, so the
// texture holds it upside down; the quad flips it back. The fourth byte is
// written opaque although the format ignores it.
void uploadFrame(const uint8_t* frame) {
  D3DLOCKED_RECT locked{};
  if (gVideoTexture->LockRect(0, &locked, nullptr, 0) != D3D_OK) return;
  // The layer never delivers more than the texture holds; clamp all the same.
  const int width = std::min<int>(gVideoInfo.width, kVideoTextureSize);
  const int height = std::min<int>(gVideoInfo.height, kVideoTextureSize);
  const uint8_t* pixels = frame + kVideoFrameHeaderSize;
  auto* texels = static_cast<uint8_t*>(locked.pBits);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = pixels + static_cast<ptrdiff_t>(y) * sourceStride;
    uint8_t* dst = texels + static_cast<ptrdiff_t>(y) * locked.Pitch;
    for (int x = 0; x < width; ++x) {
      dst[4 * x + 0] = src[3 * x + 0];
      dst[4 * x + 1] = src[3 * x + 1];
      dst[4 * x + 2] = src[3 * x + 2];
      dst[4 * x + 3] = 0xFF;
    }
  }
  gVideoTexture->UnlockRect(0);
}

}  // namespace

int32_t videoFramePosition(float t, uint32_t frameCount) {
  return saturatingInt(std::fmod(double{t}, 1.0) * frameCount);
}

bool openVideo(VideoLayer& layer, const char* path, std::string* error) {
  closeVideo();
  std::unique_ptr<VideoStream> stream;
  std::unique_ptr<VideoFrameReader> frames;
  if (!layer.openVideoStream(path, &stream, error) || !stream->openFrameReader(&frames, error))
    return false;
  const VideoStreamInfo info = stream->info();
  if (gDevice->CreateTexture(kVideoTextureSize, kVideoTextureSize, 1, D3DUSAGE_DYNAMIC,
                             D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &gVideoTexture) != D3D_OK) {
    gVideoTexture = nullptr;
    *error = std::string("no texture for the video '") + path + "'";
    return false;
  }
  D3DLOCKED_RECT locked{};
  if (gVideoTexture->LockRect(0, &locked, nullptr, 0) == D3D_OK) {
    std::memset(locked.pBits, 0, static_cast<size_t>(locked.Pitch) * kVideoTextureSize);
    gVideoTexture->UnlockRect(0);
  }
  gVideoStream = stream.release();
  gVideoFrames = frames.release();
  gVideoInfo = info;
  sourceStride = videoFrameStride(gVideoInfo.width);
  gVideoQuad[1].tex0.u = static_cast<float>(gVideoInfo.width) * kTexelStep;
  gVideoQuad[3].tex0.u = static_cast<float>(gVideoInfo.width) * kTexelStep;
  gVideoQuad[0].tex0.v = static_cast<float>(gVideoInfo.height) * kTexelStep;
  gVideoQuad[1].tex0.v = static_cast<float>(gVideoInfo.height) * kTexelStep;
  return true;
}

void closeVideo() {
  // The reader before the stream it reads.
  delete gVideoFrames;
  delete gVideoStream;
  if (gVideoTexture != nullptr) gVideoTexture->Release();
  gVideoFrames = nullptr;
  gVideoStream = nullptr;
  gVideoTexture = nullptr;
  gVideoInfo = VideoStreamInfo{};
  for (int k = 0; k < 4; ++k) gVideoQuad[k].tex0 = kVideoQuadTex0[k];
}

void renderVideo(float progress, int offset, float speed, int /*left*/, int /*top*/, int /*right*/,
                 int /*bottom*/) {
  const float t = effectTime(progress, offset, speed);

  if (gVideoFrames != nullptr) {
    const uint8_t* frame = gVideoFrames->readFrame(videoFramePosition(t, gVideoInfo.frameCount));
    // A frame the reader cannot deliver leaves this entry out of this frame.
    if (frame == nullptr) return;
    uploadFrame(frame);
    gDevice->SetTexture(0, gVideoTexture);
  }

  Matrix4 world;
  world.setIdentity();
  world.translate(Vec3{320.0f, 240.0f, 1.0f});
  world.scale(Vec3{320.0f, 240.0f, 1.0f});
  drawScreenQuad(world, gVideoQuad, D3DBLEND_INVSRCALPHA);
}
