#include "models.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// ---- helpers for lathes and tubes -----------------------------------------

// Rounds a coarse (along, radius) outline into a smooth one.
std::vector<ProfilePoint> smoothProfile(const std::vector<ProfilePoint>& coarse, int perSpan) {
  std::vector<V3> pts;
  for (const ProfilePoint& p : coarse) pts.push_back({p.along, p.radius, 0});
  std::vector<ProfilePoint> out;
  for (const V3& p : smoothPath(pts, perSpan)) out.push_back({p.x, std::max(p.y, 0.0)});
  out.front().radius = coarse.front().radius;
  out.back().radius = coarse.back().radius;
  return out;
}

// Points on a circular arc in the plane spanned by e1, e2 around `centre`.
void appendArc(std::vector<V3>& pts, const V3& centre, const V3& e1, const V3& e2, double radius,
               double from, double to, int steps) {
  for (int i = 0; i <= steps; ++i) {
    const double a = from + (to - from) * i / steps;
    pts.push_back(centre + e1 * (std::cos(a) * radius) + e2 * (std::sin(a) * radius));
  }
}

}  // namespace

ModelMesh makeTrumpet() {
  ModelMesh mesh;
  const V3 ex{1, 0, 0}, ey{0, 1, 0}, ez{0, 0, 1};
  constexpr double kTube = 0.75;

  // Bell: a horn with a wall, flaring from its throat at x = 0 to the rim at x = 25.
  std::vector<ProfilePoint> bell;
  const auto flare = [](double x) { return 0.75 + 6.5 * std::pow(x / 25.0, 4.0); };
  for (int i = 0; i <= 40; ++i) bell.push_back({25.0 * i / 40, flare(25.0 * i / 40)});
  for (int i = 1; i < 6; ++i) {  // rolled rim
    const double a = kPi * i / 6;
    bell.push_back({25.0 + 0.15 * std::sin(a), flare(25.0) - 0.15 + 0.15 * std::cos(a)});
  }
  for (int i = 40; i >= 0; --i)
    bell.push_back({25.0 * i / 40, std::max(flare(25.0 * i / 40) - 0.3, 0.45)});
  addLathe(mesh, bell, 40, Frame{{0, 0, 3}, ex, ey, ez}, true);

  // Bell pipe: back over the valves, round the rear bow, forward into the first valve.
  std::vector<V3> bellPipe = {{0.5, 0, 3}, {-8, 0, 3}, {-14, 0, 3}};
  appendArc(bellPipe, {-14, 0, 0}, ez, ex * -1.0, 3.0, 0.0, kPi, 12);
  bellPipe.erase(bellPipe.end() - 13);  // the arc starts where the straight ends
  bellPipe.push_back({-10.5, 0, -3});
  addTube(
      mesh, smoothPath(bellPipe, 4), [](double) { return kTube; }, 14);

  // Lead pipe beside the valves: mouthpiece end, forward, the front slide bend, back.
  std::vector<V3> lead = {{-22.5, -2.2, 1.2}, {-12, -2.2, 0.8}, {0, -2.2, 0.2}, {6, -2.2, 0}};
  appendArc(lead, {6, -2.2, -2.6}, ez, ex, 2.6, 0.0, -kPi, 12);
  lead.erase(lead.end() - 13);
  lead.insert(lead.end(), {{6, -2.2, -5.2}, {0, -2.2, -5.2}, {-2.0, -1.2, -4.9}});
  addTube(
      mesh, smoothPath(lead, 4), [](double s) { return 0.55 + 0.2 * s; }, 14);

  // Three piston valves with caps, stems and finger buttons.
  const std::vector<ProfilePoint> valve = {
      {-6.6, 0},   {-6.6, 1.2}, {-6.45, 1.5}, {-5.6, 1.5}, {-5.5, 1.35}, {4.5, 1.35}, {4.5, 1.55},
      {5.2, 1.55}, {5.3, 0.35}, {7.4, 0.35},  {7.5, 1.15}, {7.9, 1.15},  {8.05, 0.8}, {8.1, 0}};
  for (double x : {-9.0, -6.0, -3.0})
    addLathe(mesh, valve, 24, Frame{{x, 0, 0}, ez, ex, ey}, false);

  // A slide loop under the first valve.
  std::vector<V3> slide = {{-9.6, 0, -6.2}, {-9.6, 0, -8.0}};
  appendArc(slide, {-8.4, 0, -8.0}, ex * -1.0, ez * -1.0, 1.2, 0.0, kPi, 8);
  slide.erase(slide.end() - 9);
  slide.push_back({-7.2, 0, -6.2});
  addTube(
      mesh, smoothPath(slide, 4), [](double) { return 0.45; }, 10);

  // Mouthpiece: cup, throat and shank, a hollow lathe along x.
  const std::vector<ProfilePoint> mouthpiece = {{-27.5, 1.3},  {-27.2, 1.4}, {-26.2, 0.9},
                                                {-24.6, 0.55}, {-22.0, 0.6}, {-22.0, 0.3},
                                                {-25.8, 0.25}, {-26.8, 0.8}, {-27.35, 1.05}};
  addLathe(mesh, mouthpiece, 24, Frame{{0, -2.2, 1.25}, ex, ey, ez}, true);

  // The effect's one light shines across the view, along the trumpet's
  // length as the fly-in starts (from the mouthpiece's side), which would
  // leave its tubes unlit. Raised like a player's and turned a little toward
  // the viewer, their upper, near sides catch the light. The middle valve
  // sits at the origin, where the camera ends its flight.
  constexpr double kRaise = 0.45, kTurn = 0.25, kSize = 1.2;
  const V3 pivot{-3.0, 0.0, 3.0};
  for (V3& p : mesh.positions) {
    const V3 r = (p - pivot) * kSize;
    const V3 q{r.x * std::cos(kRaise) - r.z * std::sin(kRaise), r.y,
               r.x * std::sin(kRaise) + r.z * std::cos(kRaise)};
    p = {q.x * std::cos(kTurn) - q.y * std::sin(kTurn),
         q.x * std::sin(kTurn) + q.y * std::cos(kTurn), q.z};
  }
  computeNormals(mesh);
  return mesh;
}

ModelMesh makeSquid() {
  ModelMesh mesh;
  const V3 ex{1, 0, 0}, ey{0, 1, 0}, ez{0, 0, 1};

  // Head and mantle in one lathe from the arm crown to the mantle's tip.
  const std::vector<ProfilePoint> body = smoothProfile({{-16, 0},
                                                        {-15.5, 5},
                                                        {-14, 8},
                                                        {-12, 10},
                                                        {-9, 11.5},
                                                        {-4, 12.5},
                                                        {-1, 12},
                                                        {1, 14.5},
                                                        {10, 18},
                                                        {22, 19},
                                                        {38, 17},
                                                        {54, 12.5},
                                                        {66, 7.5},
                                                        {75, 3.5},
                                                        {80, 0}},
                                                       4);
  addLathe(mesh, body, 48, Frame{{0, 0, 0}, ez, ex, ey}, false);

  // Broad fins round the mantle's end, big eyes on the sides of the head.
  addEllipsoid(mesh, Frame{{0, 0, 62}, ez, ey, ex}, {22, 36, 2.8}, 48);
  for (double side : {-1.0, 1.0}) {
    addEllipsoid(mesh, Frame{{1.5, 11.0 * side, -7}, ez, ex, ey}, {6.5, 6.5, 6.5}, 24);
    addEllipsoid(mesh, Frame{{3.0, 16.2 * side, -7}, ez, ex, ey}, {3.2, 3.2, 3.2}, 16);
  }

  // Eight thick arms from a ring round the mouth, fanning out and curling at the tips.
  for (int k = 0; k < 8; ++k) {
    const double phi = (k + 0.5) * kPi / 4;
    const double spread = 1.0 + 0.5 * std::abs(std::sin(phi));
    const double curl = (k % 2 == 0 ? 1.0 : -1.0) * 0.25;
    std::vector<V3> pts;
    const double rho[] = {7, 15, 22, 24, 20, 16, 17};
    const double z[] = {-13, -29, -52, -75, -93, -104, -108};
    for (int i = 0; i < 7; ++i) {
      const double a = phi + curl * i / 6.0 * (i / 6.0);
      const double r = rho[i] * (i == 0 ? 1.0 : spread);
      pts.push_back({r * std::cos(a), r * std::sin(a), z[i]});
    }
    addTube(
        mesh, smoothPath(pts, 8), [](double s) { return 5.5 * std::pow(1.0 - s, 0.7); }, 12);
  }

  // Two long tentacles with clubs, up and down the screen.
  for (double side : {-1.0, 1.0}) {
    std::vector<V3> pts = {{0, 5 * side, -13},  {1, 15 * side, -33},  {1, 27 * side, -60},
                           {0, 32 * side, -88}, {0, 27 * side, -106}, {0, 18 * side, -117}};
    addTube(
        mesh, smoothPath(pts, 10),
        [](double s) {
          const double club = std::exp(-std::pow((s - 0.88) / 0.06, 2.0)) * 2.4;
          return (2.2 + club) * std::min(1.0, (1.0 - s) * 12.0);
        },
        12);
  }
  // Stand it up, mantle to +y, arms hanging to -y, larger and with the middle
  // of its length at the origin so that it fills the view from end to end:
  // turning about the vertical spins it about its own length, so it stays
  // side-on while both ends trail the turn.
  constexpr double kSize = 1.1, kRaise = 20.0;
  for (V3& p : mesh.positions) p = {p.x * kSize, p.z * kSize + kRaise, -p.y * kSize};
  computeNormals(mesh);
  return mesh;
}
