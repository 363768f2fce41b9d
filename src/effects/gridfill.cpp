#include "effects/gridfill.h"

#include <cmath>

#include "effects/recipes.h"

MeshVertex gGridVertices[kGridVertexCount];

namespace {

constexpr int kPointColumns = kGridColumns + 1;
constexpr int kPointRows = kGridRows + 1;

// Single-precision constants of the wave; products are taken in double.
constexpr float kPhaseA = 1.0f / 2345.0f;
constexpr float kRowA = 10.0f / 41.0f;
constexpr float kColumnA = 1.0f / 7.0f;
constexpr float kPhaseB = 1.0f / 640.0f;
constexpr float kPhaseC = 1.0f / 1000.0f;
constexpr float kPhaseD = 1.0f / 400.0f;
constexpr float kRowB = 1.0f / 6.0f;
// One unit in the last place below the float nearest 10/29 (bits 0x3EB08D3D).
constexpr float kColumnB = 0.34482756f;

// The six corners of a cell in vertex order, as (dx, dy) in cells.
constexpr int kCorners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 1}};

// The wave is built from terms that vary with fewer than all three inputs:
// the phase alone, the row and phase, the column and phase. The renderer
// takes each once per frame, row or column; every point then sums them in the
// order of the whole formula, so it is the same float either way.
struct PhaseTerms {
  double s;
  double cosA;  // cos(s * kPhaseA)
  double sinC;  // sin(s * kPhaseC)
};

PhaseTerms phaseTerms(int phase) {
  const double s = static_cast<float>(phase);
  return {s, std::cos(s * kPhaseA), std::sin(s * kPhaseC)};
}
double rowTerm(double y, const PhaseTerms& f) {
  return std::sin(f.cosA + y * kRowA);
}
double columnTerm(double x, const PhaseTerms& f) {
  return std::cos(x * kColumnB + f.sinC);
}
float waveFromTerms(double x, double y, const PhaseTerms& f, double row, double column) {
  const float p = static_cast<float>(row + x * kColumnA + f.s * kPhaseB);
  const float q = static_cast<float>(std::sin(column + (f.s * kPhaseD + y * kRowB)));
  return static_cast<float>((std::cos(double{p}) + q) * 0.25 + 0.5);
}

// The wave at every grid point for one phase.
void gridWaves(int phase, float (&wave)[kPointColumns][kPointRows]) {
  const PhaseTerms f = phaseTerms(phase);
  double rows[kPointRows];
  for (int j = 0; j < kPointRows; ++j) rows[j] = rowTerm(static_cast<float>(j), f);
  for (int i = 0; i < kPointColumns; ++i) {
    const double x = static_cast<float>(i);
    const double column = columnTerm(x, f);
    for (int j = 0; j < kPointRows; ++j)
      wave[i][j] = waveFromTerms(x, static_cast<float>(j), f, rows[j], column);
  }
}

}  // namespace

float gridWave(int column, int row, int phase) {
  const double x = static_cast<float>(column);
  const double y = static_cast<float>(row);
  const PhaseTerms f = phaseTerms(phase);
  return waveFromTerms(x, y, f, rowTerm(y, f), columnTerm(x, f));
}

void initGridFill() {
  for (MeshVertex& v : gGridVertices) {
    v = MeshVertex{};
    v.diffuse = 0xFFFFFFFF;
  }
  for (int cx = 0; cx < kGridColumns; ++cx) {
    for (int cy = 0; cy < kGridRows; ++cy) {
      MeshVertex* cell = &gGridVertices[(cy * kGridColumns + cx) * 6];
      for (int k = 0; k < 6; ++k) {
        cell[k].position = Vec3{static_cast<float>((cx + kCorners[k][0]) * kGridCellSize),
                                static_cast<float>((cy + kCorners[k][1]) * kGridCellSize), 0.0f};
      }
    }
  }
}

void renderGridFill(float progress, int offset, float speed, int /*left*/, int /*top*/,
                    int /*right*/, int /*bottom*/) {
  const float t = effectTime(progress, offset, speed);

  Matrix4 m;
  m.setOrthoOffCenter(0.0f, 640.0f, 0.0f, 480.0f, 0.0f, 1.0f);
  gDevice->SetTransform(D3DTS_PROJECTION, &m);
  m.setIdentity();
  gDevice->SetTransform(D3DTS_VIEW, &m);
  gDevice->SetTransform(D3DTS_WORLD, &m);

  // Truncated toward zero, both from the same unrounded product, so the
  // picture moves in steps of 1/800 of a time unit; held at the ends of int.
  const double phase = double{t} * 800.0;
  const int phaseU = saturatingInt(phase);
  const int phaseV = saturatingInt(phase + 500.0);

  float u[kPointColumns][kPointRows];
  float v[kPointColumns][kPointRows];
  gridWaves(phaseU, u);
  gridWaves(phaseV, v);
  for (int cy = 0; cy < kGridRows; ++cy) {
    for (int cx = 0; cx < kGridColumns; ++cx) {
      MeshVertex* cell = &gGridVertices[(cy * kGridColumns + cx) * 6];
      for (int k = 0; k < 6; ++k) {
        const int i = cx + kCorners[k][0];
        const int j = cy + kCorners[k][1];
        cell[k].tex0 = TexCoord{u[i][j], v[i][j]};
      }
    }
  }

  gDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  gDevice->BeginScene();
  gDevice->SetFVF(kMeshFvf);
  gDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, kGridColumns * kGridRows * 2, gGridVertices,
                           kMeshStride);
  gDevice->EndScene();
  gDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
}
