/*
 * Maps transform state numbers to the matrices stored in a DeviceState and builds the value a
 * device starts from. The defaults rely on the header's zero initialisers: only non-zero entries,
 * and a few zeros spelled out, are assigned here. The result is returned by value, so each caller
 * gets its own state.
 */
#include "platform/d3d9/device_state.h"

// The pointer aims into this object, so writes through it change this state alone and it dies with
// it.
Matrix4* DeviceState::transform(D3DTRANSFORMSTATETYPE t) {
  switch (t) {
    case D3DTS_WORLD:
      return &world;
    case D3DTS_VIEW:
      return &view;
    case D3DTS_PROJECTION:
      return &projection;
    default:
      // Texture transforms are numbered consecutively from 16, so 18 gives index 2 and 24 is
      // already out of range; callers must handle the null.
      if (t >= D3DTS_TEXTURE0 && t < D3DTS_TEXTURE0 + kTextureStageCount) {
        return &textureTransforms[t - D3DTS_TEXTURE0];
      }
      return nullptr;
  }
}

DeviceState defaultDeviceState() {
  DeviceState s;
  s.world.setIdentity();
  s.view.setIdentity();
  s.projection.setIdentity();
  for (Matrix4& m : s.textureTransforms) m.setIdentity();

  // States not listed stay 0, which leaves alpha test, alpha blending and fog off.
  auto& rs = s.renderStates;
  rs[D3DRS_ZENABLE] = D3DZB_TRUE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = 1;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_CLIPPING] = 1;
  rs[D3DRS_LIGHTING] = 1;
  rs[D3DRS_COLORVERTEX] = 1;
  rs[D3DRS_LOCALVIEWER] = 1;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_COLORWRITEENABLE] = 0xF;
  rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;

  for (uint32_t stage = 0; stage < kTextureStageCount; ++stage) {
    auto& ts = s.stageStates[stage];
    ts[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    // At stage 0 CURRENT reads as the diffuse colour, since no earlier stage has produced a
    // result.
    ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    ts[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    // Stage n reads vertex set n; the high bits stay 0, which is PASSTHRU.
    ts[D3DTSS_TEXCOORDINDEX] = stage;
    ts[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
    ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }
  for (auto& ss : s.samplerStates) {
    ss[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
    ss[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
    ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    ss[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
    ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    ss[D3DSAMP_MAXANISOTROPY] = 1;
  }
  return s;
}
