/*
 * Finds kinds in kEffectKinds by keyword or by code, and turns that table into an array of
 * renderers indexed by code.
 */
#include "timeline/effect_kinds.h"

#include <strings.h>

static_assert(
    [] {
      for (int32_t i = 0; i < kEffectKindCount; ++i)
        if (kEffectKinds[i].type != i + 1) return false;
      return true;
    }(),
    "kEffectKinds must list the kinds in EffectType order");

const EffectKind* findEffectKind(const char* keyword) {
  for (const EffectKind& kind : kEffectKinds)
    if (strcasecmp(keyword, kind.keyword) == 0) return &kind;
  return nullptr;
}

// Relies on the order asserted above: 9 gives kEffectKinds[8], while 0 and 10 give null.
const EffectKind* effectKindOf(int32_t type) {
  return type >= 1 && type <= kEffectKindCount ? &kEffectKinds[type - 1] : nullptr;
}

const EffectRenderers& showRenderers() {
  static constexpr EffectRenderers kRenderers = [] {
    // Value-initialised, so index 0 stays null.
    EffectRenderers table{};
    for (const EffectKind& kind : kEffectKinds) table[kind.type] = kind.render;
    return table;
  }();
  return kRenderers;
}
