#include <cstdint>

#include "effects/effects.h"
#include "timeline/timeline.h"

namespace {

// Indexed by EffectType; type 0 and unknown types draw nothing.
constexpr EffectRenderer kRenderers[] = {
    nullptr,     renderPutPic,    renderSphHarm, renderGridFill, renderMetaballs,
    renderVideo, renderParticles, renderModel3d, renderSquiddly, renderDuckField,
};
constexpr int32_t kRendererCount = sizeof kRenderers / sizeof kRenderers[0];

}  // namespace

bool renderTimeline(int32_t t) {
  if (t > gLastEndMs) return false;
  for (int32_t k = 0; k < gEffectCount; ++k) {
    const EffectEntry& e = gEffects[k];
    if (!(e.startMs < t && t <= e.endMs)) continue;
    // Every active entry sets its texture, even one that draws nothing.
    gDevice->SetTexture(0, gTextures[e.textureIndex].texture);
    // Differences in 64 bits: script times may span the whole 32-bit range.
    const float progress = static_cast<float>(int64_t{t} - e.startMs) /
                           static_cast<float>(int64_t{e.endMs} - e.startMs);
    if (e.type <= 0 || e.type >= kRendererCount || kRenderers[e.type] == nullptr) continue;
    // The call order puts offset before speed.
    kRenderers[e.type](progress, e.offset, e.speed, e.left, e.top, e.right, e.bottom);
  }
  return true;
}
