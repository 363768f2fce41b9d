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

}  // namespace

float gridWave(int column, int row, int phase) {
  const double x = static_cast<float>(column);
  const double y = static_cast<float>(row);
  const double s = static_cast<float>(phase);
  const float p =
      static_cast<float>(std::sin(std::cos(s * kPhaseA) + y * kRowA) + x * kColumnA + s * kPhaseB);
  const float q = static_cast<float>(
      std::sin(std::cos(x * kColumnB + std::sin(s * kPhaseC)) + (s * kPhaseD + y * kRowB)));
  return static_cast<float>((std::cos(double{p}) + q) * 0.25 + 0.5);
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
  for (int i = 0; i < kPointColumns; ++i) {
    for (int j = 0; j < kPointRows; ++j) {
      u[i][j] = gridWave(i, j, phaseU);
      v[i][j] = gridWave(i, j, phaseV);
    }
  }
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
