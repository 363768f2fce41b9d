// The three model files: layout, vertex budget, size as their effects see
// them, unit normals that point out of closed surfaces.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <utility>

#include "zubgen/zubgen_files.h"

namespace {

struct P3 {
  double x, y, z;
};

struct ParsedModel {
  std::vector<P3> pos, nrm;
  std::vector<uint32_t> idx;
};

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

float f32(const std::vector<uint8_t>& b, size_t at) {
  const uint32_t bits = u32(b, at);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Reads the little-endian layout byte by byte, independent of the writer.
bool parse(const std::vector<uint8_t>& b, ParsedModel& m) {
  if (b.size() < 8) return false;
  const size_t n = u32(b, 0);
  if (b.size() < 8 + 32 * n) return false;
  const size_t f = u32(b, 4 + 32 * n);
  if (b.size() != 8 + 32 * n + 12 * f) return false;
  for (size_t i = 0; i < n; ++i)
    m.pos.push_back({f32(b, 4 + 20 * i), f32(b, 8 + 20 * i), f32(b, 12 + 20 * i)});
  for (size_t i = 0; i < n; ++i) {
    const size_t at = 4 + 20 * n + 12 * i;
    m.nrm.push_back({f32(b, at), f32(b, at + 4), f32(b, at + 8)});
  }
  for (size_t i = 0; i < 3 * f; ++i) m.idx.push_back(u32(b, 8 + 32 * n + 4 * i));
  return true;
}

// How often each directed edge (a, b) occurs in the triangles.
std::map<std::pair<uint32_t, uint32_t>, int> directedEdges(const ParsedModel& m) {
  std::map<std::pair<uint32_t, uint32_t>, int> directed;
  for (size_t t = 0; t + 2 < m.idx.size(); t += 3)
    for (int k = 0; k < 3; ++k) ++directed[{m.idx[t + k], m.idx[t + (k + 1) % 3]}];
  return directed;
}

// Generalised winding number of the mesh around p (1 inside a closed,
// outward-wound surface, 0 outside), from the triangles' solid angles.
double winding(const ParsedModel& m, const P3& p) {
  double sum = 0.0;
  for (size_t t = 0; t + 2 < m.idx.size(); t += 3) {
    P3 v[3];
    double l[3];
    for (int k = 0; k < 3; ++k) {
      const P3& q = m.pos[m.idx[t + k]];
      v[k] = {q.x - p.x, q.y - p.y, q.z - p.z};
      l[k] = std::sqrt(v[k].x * v[k].x + v[k].y * v[k].y + v[k].z * v[k].z);
    }
    const auto dotp = [](const P3& a, const P3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    const double det = v[0].x * (v[1].y * v[2].z - v[1].z * v[2].y) -
                       v[0].y * (v[1].x * v[2].z - v[1].z * v[2].x) +
                       v[0].z * (v[1].x * v[2].y - v[1].y * v[2].x);
    const double den = l[0] * l[1] * l[2] + dotp(v[0], v[1]) * l[2] + dotp(v[1], v[2]) * l[0] +
                       dotp(v[2], v[0]) * l[1];
    sum += 2.0 * std::atan2(det, den);
  }
  return sum / (4.0 * std::numbers::pi);
}

struct ModelCase {
  const char* entry;
  double loadScale;             // what the loader multiplies positions by
  double minLength, maxLength;  // longest extent after loading, in effect units
  double minReach, maxReach;    // farthest vertex from the origin after loading
};

// Each effect turns its model about the origin. The duck's bounds are checked
// against its view below. The trumpet's first frame looks from 110 units with
// a 60-degree view: within 110 sin 30 = 55 of the origin it stays whole in
// any turn. The squid is seen from 200, where the view is 231 high: end to
// end it should fill most of that.
const ModelCase kModels[] = {
    {"duck.zub3d", 0.02, 60.0, 90.0, 30.0, 50.0},
    {"trumpet.zub3d", 1.0, 45.0, 75.0, 25.0, 55.0},
    {"squiddly.zub3d", 1.0, 190.0, 240.0, 100.0, 125.0},
};

void PrintTo(const ModelCase& c, std::ostream* os) {
  *os << c.entry;
}

class ModelFile : public testing::TestWithParam<ModelCase> {
 protected:
  void SetUp() override {
    const std::vector<uint8_t> bytes = readBytes(contentDir() / GetParam().entry);
    ASSERT_FALSE(bytes.empty()) << "no " << GetParam().entry << " in " << contentDir();
    ASSERT_TRUE(parse(bytes, model_)) << "layout does not add up";
  }
  ParsedModel model_;
};

TEST_P(ModelFile, FitsTheVertexBudgetAndIndexesOnlyItsVertices) {
  EXPECT_GT(model_.pos.size(), 500u);
  EXPECT_LT(model_.pos.size(), 65536u);
  EXPECT_FALSE(model_.idx.empty());
  for (uint32_t k : model_.idx) ASSERT_LT(k, model_.pos.size());
}

TEST_P(ModelFile, HasTheSizeItsEffectFrames) {
  const ModelCase& c = GetParam();
  P3 lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
  double reach = 0.0;
  for (const P3& p : model_.pos) {
    const P3 s{p.x * c.loadScale, p.y * c.loadScale, p.z * c.loadScale};
    lo = {std::min(lo.x, s.x), std::min(lo.y, s.y), std::min(lo.z, s.z)};
    hi = {std::max(hi.x, s.x), std::max(hi.y, s.y), std::max(hi.z, s.z)};
    reach = std::max(reach, std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z));
  }
  const double longest = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
  EXPECT_GE(longest, c.minLength);
  EXPECT_LE(longest, c.maxLength);
  EXPECT_GE(reach, c.minReach);
  EXPECT_LE(reach, c.maxReach);
}

TEST_P(ModelFile, NormalsAreUnitLength) {
  for (const P3& n : model_.nrm)
    ASSERT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0, 1e-3);
}

// Every edge is shared by an even number of triangles, used once in each
// direction: the parts are closed and consistently wound.
TEST_P(ModelFile, SurfacesAreClosedAndConsistentlyWound) {
  const auto directed = directedEdges(model_);
  size_t unmatched = 0;
  for (const auto& [edge, count] : directed) {
    const auto back = directed.find({edge.second, edge.first});
    if (back == directed.end() || back->second != count) ++unmatched;
  }
  EXPECT_EQ(unmatched, 0u);
}

// Just outside a vertex along its normal the winding number is lower than
// just inside: the normal points out of the solid.
TEST_P(ModelFile, NormalsPointOutOfTheSolid) {
  P3 lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
  for (const P3& p : model_.pos) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  const double eps =
      0.002 * std::sqrt((hi.x - lo.x) * (hi.x - lo.x) + (hi.y - lo.y) * (hi.y - lo.y) +
                        (hi.z - lo.z) * (hi.z - lo.z));
  const size_t step = std::max<size_t>(1, model_.pos.size() / 120);
  int good = 0, total = 0;
  for (size_t i = 0; i < model_.pos.size(); i += step) {
    const P3& p = model_.pos[i];
    const P3& n = model_.nrm[i];
    const double in = winding(model_, {p.x - eps * n.x, p.y - eps * n.y, p.z - eps * n.z});
    const double out = winding(model_, {p.x + eps * n.x, p.y + eps * n.y, p.z + eps * n.z});
    good += (in - out > 0.5) ? 1 : 0;
    ++total;
  }
  EXPECT_GE(good, total * 9 / 10) << good << " of " << total << " sampled normals point out";
}

// ---- the duck under the ripple ----------------------------------------------
// The duck's effect pushes every vertex along its own normal, by up to 6
// units. The skin stays closed only if every position is one vertex with one
// normal and every edge joins exactly two triangles.

class DuckModel : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(parse(readBytes(contentDir() / "duck.zub3d"), duck_)) << "layout does not add up";
    ASSERT_FALSE(duck_.idx.empty());
  }
  ParsedModel duck_;
};

TEST_F(DuckModel, EachPositionHasOneNormal) {
  std::map<std::array<float, 3>, std::vector<size_t>> byPosition;
  for (size_t i = 0; i < duck_.pos.size(); ++i) {
    const P3& p = duck_.pos[i];
    byPosition[{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)}]
        .push_back(i);
  }
  size_t split = 0;
  for (const auto& [position, vertices] : byPosition)
    for (size_t k : vertices) {
      const P3& a = duck_.nrm[vertices[0]];
      const P3& b = duck_.nrm[k];
      if (a.x != b.x || a.y != b.y || a.z != b.z) {
        ++split;
        break;
      }
    }
  EXPECT_EQ(split, 0u) << "positions whose vertices disagree on the normal";
}

TEST_F(DuckModel, EveryEdgeJoinsExactlyTwoTrianglesOneEachWay) {
  const auto directed = directedEdges(duck_);
  size_t open = 0;
  for (const auto& [edge, count] : directed) {
    const auto back = directed.find({edge.second, edge.first});
    if (count != 1 || back == directed.end() || back->second != 1) ++open;
  }
  EXPECT_EQ(open, 0u) << "edges that are open, doubled or wound against their neighbour";
}

// The effect turns the duck about the origin in front of an eye 100 units
// away with a 60-degree vertical field of view, and the ripple adds up to 6
// units: in every pose the swollen duck must stay inside the view, and it
// should fill a good part of it.
TEST_F(DuckModel, FillsTheViewButStaysInsideItWhileTumbling) {
  constexpr double kEye = 100.0, kHalfView = std::numbers::pi / 6, kSwell = 6.0;
  double reach = 0.0;
  P3 lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
  for (const P3& p : duck_.pos) {
    const P3 s{p.x * 0.02, p.y * 0.02, p.z * 0.02};
    reach = std::max(reach, std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z));
    lo = {std::min(lo.x, s.x), std::min(lo.y, s.y), std::min(lo.z, s.z)};
    hi = {std::max(hi.x, s.x), std::max(hi.y, s.y), std::max(hi.z, s.z)};
  }
  // A sphere of radius r at distance D fills asin(r / D) of the half view.
  EXPECT_LT(std::asin((reach + kSwell) / kEye), kHalfView * 0.95);
  EXPECT_GT(std::asin(reach / kEye), kHalfView * 0.6);
  for (double c : {lo.x + hi.x, lo.y + hi.y, lo.z + hi.z}) EXPECT_NEAR(c / 2, 0.0, 3.0);
}

// Where neighbouring normals point apart, the ripple opens a crease between
// them: each vertex normal stays close to the faces around it.
TEST_F(DuckModel, NormalsFollowTheSurfaceSmoothly) {
  std::vector<P3> faceSum(duck_.pos.size(), P3{0, 0, 0});
  for (size_t t = 0; t + 2 < duck_.idx.size(); t += 3) {
    const P3& a = duck_.pos[duck_.idx[t]];
    const P3& b = duck_.pos[duck_.idx[t + 1]];
    const P3& c = duck_.pos[duck_.idx[t + 2]];
    const P3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
    const P3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    for (int k = 0; k < 3; ++k) {
      P3& s = faceSum[duck_.idx[t + k]];
      s = {s.x + n.x, s.y + n.y, s.z + n.z};
    }
  }
  size_t astray = 0;
  for (size_t i = 0; i < duck_.pos.size(); ++i) {
    const P3& f = faceSum[i];
    const P3& n = duck_.nrm[i];
    const double len = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
    if (len == 0.0 || (f.x * n.x + f.y * n.y + f.z * n.z) / len < std::cos(0.5)) ++astray;
  }
  EXPECT_LE(astray, duck_.pos.size() / 200) << "vertex normals more than 0.5 rad off their faces";
}

// ---- the trumpet under the effect's light ----------------------------------
// The fly-in starts with the trumpet turned by -1.57 about x, then by -1.57
// about y, seen from +x; the one light shines along +z, so a surface is lit
// by -(its turned normal).z. Most of what faces the viewer must catch it:
// tubes lying along the light would be black.
TEST(TrumpetModel, FirstFrameOfTheFlyInIsMostlyLit) {
  ParsedModel trumpet;
  ASSERT_TRUE(parse(readBytes(contentDir() / "trumpet.zub3d"), trumpet));
  const double a = -1.57, b = -1.57;
  int facing = 0, lit = 0;
  for (const P3& n : trumpet.nrm) {
    // Row vectors: about x (y' = y cos a - z sin a, z' = y sin a + z cos a),
    // then about y (x' = x cos b + z sin b, z' = -x sin b + z cos b).
    const P3 r{n.x, n.y * std::cos(a) - n.z * std::sin(a), n.y * std::sin(a) + n.z * std::cos(a)};
    const P3 w{r.x * std::cos(b) + r.z * std::sin(b), r.y, -r.x * std::sin(b) + r.z * std::cos(b)};
    if (w.x < 0.3) continue;
    ++facing;
    lit += -w.z > 0.2 ? 1 : 0;
  }
  ASSERT_GT(facing, 0);
  EXPECT_GT(static_cast<double>(lit) / facing, 0.4) << lit << " of " << facing;
}

INSTANTIATE_TEST_SUITE_P(Models, ModelFile, testing::ValuesIn(kModels),
                         [](const testing::TestParamInfo<ModelCase>& info) {
                           std::string name = info.param.entry;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
