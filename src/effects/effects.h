// The nine effect renderers, their one-time set-ups, and the call shape the
// timeline uses to reach them. Every renderer draws one frame of its effect on
// gDevice from the entry's local time; none allocates. One thread.
#pragma once

// progress in (0, 1]; effectTime = speed * progress + offset.
using EffectRenderer = void (*)(float progress, int offset, float speed, int left, int top,
                                int right, int bottom);

void renderPutPic(float progress, int offset, float speed, int left, int top, int right,
                  int bottom);
void renderSphHarm(float progress, int offset, float speed, int left, int top, int right,
                   int bottom);
void renderGridFill(float progress, int offset, float speed, int left, int top, int right,
                    int bottom);
void renderMetaballs(float progress, int offset, float speed, int left, int top, int right,
                     int bottom);
void renderVideo(float progress, int offset, float speed, int left, int top, int right,
                 int bottom);
void renderParticles(float progress, int offset, float speed, int left, int top, int right,
                     int bottom);
void renderModel3d(float progress, int offset, float speed, int left, int top, int right,
                   int bottom);
void renderSquiddly(float progress, int offset, float speed, int left, int top, int right,
                    int bottom);
void renderDuckField(float progress, int offset, float speed, int left, int top, int right,
                     int bottom);

// One-time set-ups, called by the loading sequence after gDevice exists.
void initGridFill();
void initParticles();
void initSphHarm();
// Writes the metaball arrays once, so that the first frame of metaballs
// touches no fresh pages; during loading.
void prepareMetaballs();
// Takes the duck's rest-only wave terms once, so that no frame of duckfield
// computes them; during loading, after the duck is loaded.
void prepareDuckField();
// The video's set-up and release: effects/video.h.
