#include <cstdint>

#include "timeline/timeline.h"

bool renderTimeline(int32_t t, const EffectRenderers& renderers) {
  if (t > gLastEndMs) return false;
  for (int32_t k = 0; k < gEffectCount; ++k) {
    const EffectEntry& e = gEffects[k];
    if (!(e.startMs < t && t <= e.endMs)) continue;
    // Every active entry sets its texture, even one that draws nothing.
    gDevice->SetTexture(0, gTextures[e.textureIndex].texture);
    // Differences in 64 bits: script times may span the whole 32-bit range.
    const float progress = static_cast<float>(int64_t{t} - e.startMs) /
                           static_cast<float>(int64_t{e.endMs} - e.startMs);
    // Type 0 and codes no kind has draw nothing.
    if (e.type <= 0 || e.type >= static_cast<int32_t>(renderers.size())) continue;
    const EffectRenderer render = renderers[static_cast<size_t>(e.type)];
    // The call order puts offset before speed.
    if (render != nullptr) render(progress, e.offset, e.speed, e.left, e.top, e.right, e.bottom);
  }
  return true;
}

bool renderTimeline(int32_t t) {
  return renderTimeline(t, showRenderers());
}
