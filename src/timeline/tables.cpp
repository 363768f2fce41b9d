/*
 * Defines the timeline's shared tables and counters, initially null or zero.
 */
#include "timeline/timeline.h"

TextureSlot* gTextures = nullptr;
EffectEntry* gEffects = nullptr;
int32_t gEffectCount = 0;
int32_t gLastEndMs = 0;
