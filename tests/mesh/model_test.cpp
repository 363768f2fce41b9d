/*
 * Tests the model parser on files built in memory, then the three mesh loaders that fetch such
 * files from a data pack. modelFile writes the bytes, parseModel turns them into a Mesh, and the
 * tests compare the result with the source vertices or look for a phrase in the error text. The
 * loader tests go through global state: gPack must point to an open pack before a load, and the
 * results land in global meshes that have to be freed afterwards.
 */
#include "mesh/model.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pack/data_pack.h"
#include "pack/test_archives.h"
#include "zubpack.h"

namespace {

struct FileVertex {
  float x, y, z, u, v, nx, ny, nz;
};

// Appends the low byte first whatever the host's byte order, so 65539 becomes 03 00 01 00.
void put32(Bytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
// Copies the bit pattern instead of converting the number, so the exact float reaches the file.
void putFloat(Bytes& out, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  put32(out, bits);
}

// The model file layout written field by field, independent of the loader.
Bytes modelFile(const std::vector<FileVertex>& vertices, const std::vector<uint32_t>& indices) {
  Bytes out;
  // Layout: vertex count, 20 bytes of position and texture coordinates per vertex, then 12 bytes
  // of normal per vertex, triangle count, 12 bytes of indices per triangle. The size is 8 + 32 * N
  // + 12 * T, so three vertices and one triangle take 8 + 96 + 12 = 116 bytes.
  put32(out, static_cast<uint32_t>(vertices.size()));
  for (const FileVertex& v : vertices) {
    for (float f : {v.x, v.y, v.z, v.u, v.v}) putFloat(out, f);
  }
  for (const FileVertex& v : vertices) {
    for (float f : {v.nx, v.ny, v.nz}) putFloat(out, f);
  }
  // The division drops a remainder while the loop below writes every index, so callers pass a
  // multiple of three to get a well-formed file.
  put32(out, static_cast<uint32_t>(indices.size() / 3));
  for (uint32_t index : indices) put32(out, index);
  return out;
}

const std::vector<FileVertex> kTriangle = {
    {100, -50, 25, 0.25f, 0.75f, 0, 1, 0},
    {1, 2, 3, 0.5f, 0.5f, 0.6f, 0, 0.8f},
    {-4, 5, -6, 1, 0, 0, 0, -1},
};

TEST(ParseModel, EightBytesWithoutVerticesOrTrianglesIsAnEmptyMesh) {
  const Bytes file = modelFile({}, {});
  ASSERT_EQ(file.size(), 8u);
  Mesh mesh;
  std::string error;
  ASSERT_TRUE(parseModel(file.data(), 8, kNoScale, true, mesh, &error)) << error;
  EXPECT_EQ(mesh.vertexCount, 0u);
  EXPECT_EQ(mesh.triangleCount, 0u);
  EXPECT_TRUE(mesh.restVertices.empty());
  EXPECT_TRUE(mesh.workingVertices.empty());
  EXPECT_TRUE(mesh.indices.empty());
}

TEST(ParseModel, VerticesCarryFilePositionsNormalsAndCoordinates) {
  const Bytes file = modelFile(kTriangle, {0, 1, 2, 2, 1, 0});
  Mesh mesh;
  std::string error;
  ASSERT_TRUE(
      parseModel(file.data(), static_cast<uint32_t>(file.size()), kNoScale, false, mesh, &error));
  ASSERT_EQ(mesh.vertexCount, 3u);
  ASSERT_EQ(mesh.restVertices.size(), 3u);
  EXPECT_TRUE(mesh.workingVertices.empty());
  for (size_t i = 0; i < 3; ++i) {
    const MeshVertex& v = mesh.restVertices[i];
    const FileVertex& f = kTriangle[i];
    EXPECT_EQ(v.position, Vec3(f.x, f.y, f.z));
    EXPECT_EQ(v.normal, Vec3(f.nx, f.ny, f.nz));
    EXPECT_EQ(v.diffuse, 0xFFFFFFFFu);
    EXPECT_EQ(v.tex0.u, f.u);
    EXPECT_EQ(v.tex0.v, f.v);
    // The file holds one coordinate pair per vertex; the parser puts it in both texture slots.
    EXPECT_EQ(v.tex1.u, f.u);
    EXPECT_EQ(v.tex1.v, f.v);
  }
  EXPECT_EQ(mesh.triangleCount, 2u);
  EXPECT_EQ(mesh.indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 0}));
}

TEST(ParseModel, OnlyTheLowSixteenBitsOfAnIndexCount) {
  // 65537 is 0x10001, whose low half is 1, and 65536 * 8 has a low half of 0. The range check has
  // to look at these reduced values, or this file would be refused with its three vertices.
  const Bytes file = modelFile(kTriangle, {65537, 65536 + 65536 * 7, 2});
  Mesh mesh;
  std::string error;
  ASSERT_TRUE(
      parseModel(file.data(), static_cast<uint32_t>(file.size()), kNoScale, false, mesh, &error));
  EXPECT_EQ(mesh.indices, (std::vector<uint16_t>{1, 0, 2}));
}

TEST(ParseModel, ScaleMultipliesPositionsOnly) {
  const Bytes file = modelFile(kTriangle, {0, 1, 2});
  Mesh mesh;
  std::string error;
  ASSERT_TRUE(
      parseModel(file.data(), static_cast<uint32_t>(file.size()), kDuckScale, true, mesh, &error));
  // (100, -50, 25) times the float nearest to 0.02, rounded to float.
  EXPECT_EQ(mesh.restVertices[0].position, Vec3(2.0f, -1.0f, 0.5f));
  EXPECT_EQ(mesh.restVertices[1].position, Vec3(1 * 0.02f, 2 * 0.02f, 3 * 0.02f));
  EXPECT_EQ(mesh.restVertices[1].normal, Vec3(0.6f, 0, 0.8f));
  EXPECT_EQ(mesh.restVertices[0].tex0.u, 0.25f);
  ASSERT_EQ(mesh.workingVertices.size(), 3u);
  // Compares whole vertices as bytes, so the working copy must be taken after scaling and include
  // normals, colours and texture coordinates.
  EXPECT_EQ(
      std::memcmp(mesh.workingVertices.data(), mesh.restVertices.data(), 3 * sizeof(MeshVertex)),
      0);
}

TEST(ParseModel, MalformedModelsLeaveAnEmptyMeshAndSayWhy) {
  Bytes good = modelFile(kTriangle, {0, 1, 2});
  // The size must match exactly: 117 and 115 bytes are both refused where 116 are needed.
  Bytes longer = good;
  longer.push_back(0);
  Bytes shorter(good.begin(), good.end() - 1);
  Bytes vertexCountOnly = {3, 0, 0, 0};
  // 32 * 0x08000000 is 2^32: in 32-bit arithmetic the vertices would take no room.
  Bytes hugeVertices;
  put32(hugeVertices, 0x08000000);
  put32(hugeVertices, 0);
  // 8 + 12 * 0x15555556 is 2^32 + 16: in 32-bit arithmetic these 16 bytes would fit.
  Bytes hugeTriangles;
  put32(hugeTriangles, 0);
  put32(hugeTriangles, 0x15555556);
  put32(hugeTriangles, 0);
  put32(hugeTriangles, 0);
  Bytes allOnes;
  put32(allOnes, 0xFFFFFFFF);
  put32(allOnes, 0xFFFFFFFF);
  struct Case {
    const char* what;
    Bytes file;
    // A fragment of the expected message, so a case fails if the file is refused for a different
    // reason.
    const char* says;
  };
  const Case cases[] = {
      {"nothing", {}, "no vertex count"},
      {"three bytes", {1, 0, 0}, "no vertex count"},
      {"no triangle count", vertexCountOnly, "need at least"},
      {"one byte long", longer, "need 116 bytes"},
      {"one byte short", shorter, "need 116 bytes"},
      {"vertex bytes overflow 32 bits", hugeVertices, "need at least"},
      {"triangle bytes overflow 32 bits", hugeTriangles, "need 4294967312 bytes"},
      {"all counts at maximum", allOnes, "need at least"},
      {"index equal to N", modelFile(kTriangle, {0, 1, 3}), "uses vertex 3"},
      {"index N above 65536", modelFile(kTriangle, {65536 + 3, 1, 2}), "stored as 65539"},
  };
  for (const Case& c : cases) {
    Mesh mesh;
    std::string error;
    // Fills the mesh from a good file first. The empty mesh expected below then proves that a
    // failed parse clears old contents and does not merely leave a fresh mesh alone.
    ASSERT_TRUE(
        parseModel(good.data(), static_cast<uint32_t>(good.size()), kNoScale, true, mesh, &error));
    std::string why;
    EXPECT_FALSE(
        parseModel(c.file.data(), static_cast<uint32_t>(c.file.size()), kNoScale, true, mesh, &why))
        << c.what;
    EXPECT_NE(why.find(c.says), std::string::npos) << c.what << ": " << why;
    EXPECT_EQ(mesh.vertexCount, 0u) << c.what;
    EXPECT_TRUE(mesh.restVertices.empty() && mesh.workingVertices.empty() && mesh.indices.empty())
        << c.what;
  }
}

// Gives a test an archive in memory and makes it the pack the loaders read from. archive_ is
// declared before pack_, so the bytes are destroyed after the pack that was opened on them.
class ModelPackTest : public ::testing::Test {
 protected:
  void open(const std::vector<PackInput>& entries) {
    std::string error;
    // A failed assertion here returns from open() alone; the calling test body carries on.
    ASSERT_TRUE(makeArchive(entries, &archive_, &error)) << error;
    ASSERT_TRUE(pack_.openFromMemory(archive_.data(), static_cast<uint32_t>(archive_.size())));
    gPack = &pack_;
  }
  // gPack points into this fixture, so it is reset before pack_ is destroyed and a later test
  // cannot follow a dangling pointer. The meshes are globals and would otherwise carry their
  // vertices into the next test.
  void TearDown() override {
    gPack = nullptr;
    freeDuckMesh();
    freeTrumpetMesh();
    freeSquiddlyMesh();
  }

  Bytes archive_;
  DataPack pack_;
};

TEST_F(ModelPackTest, TheThreeLoadersReadTheirEntriesEachTheirOwnWay) {
  const Bytes model = modelFile(kTriangle, {0, 1, 2});
  open({{"duck.zub3d", model}, {"trumpet.zub3d", model}, {"squiddly.zub3d", model}});
  std::string error;
  // The load order differs from the order in the archive, so a loader that took the next entry
  // instead of looking up its name would still have to get the right settings.
  ASSERT_TRUE(loadTrumpetMesh(&error)) << error;
  ASSERT_TRUE(loadSquiddlyMesh(&error)) << error;
  ASSERT_TRUE(loadDuckMesh(&error)) << error;

  // The same model file comes out three ways: the duck is scaled and has a working copy, the
  // trumpet is unscaled without one, and the squiddly is unscaled with one.
  EXPECT_EQ(gDuckMesh.restVertices[0].position, Vec3(2, -1, 0.5f));
  EXPECT_EQ(gDuckMesh.restVertices[0].normal, Vec3(0, 1, 0));
  EXPECT_EQ(gDuckMesh.workingVertices.size(), 3u);
  EXPECT_EQ(gTrumpetMesh.restVertices[0].position, Vec3(100, -50, 25));
  EXPECT_TRUE(gTrumpetMesh.workingVertices.empty());
  EXPECT_EQ(gSquiddlyMesh.restVertices[0].position, Vec3(100, -50, 25));
  ASSERT_EQ(gSquiddlyMesh.workingVertices.size(), 3u);
  EXPECT_EQ(std::memcmp(gSquiddlyMesh.workingVertices.data(), gSquiddlyMesh.restVertices.data(),
                        3 * sizeof(MeshVertex)),
            0);

  freeDuckMesh();
  EXPECT_TRUE(gDuckMesh.restVertices.empty() && gDuckMesh.workingVertices.empty() &&
              gDuckMesh.indices.empty());
  EXPECT_EQ(gDuckMesh.vertexCount, 0u);
}

TEST_F(ModelPackTest, FailuresNameTheEntryAndWhatIsWrong) {
  // Three different failures in one pack: an index beyond the three vertices, an entry that is
  // absent, and an entry too short for its four-byte vertex count.
  open({{"duck.zub3d", modelFile(kTriangle, {0, 1, 5})}, {"squiddly.zub3d", {1, 2, 3}}});
  std::string error;
  EXPECT_FALSE(loadDuckMesh(&error));
  EXPECT_NE(error.find("model 'duck.zub3d': triangle 0 uses vertex 5"), std::string::npos) << error;
  EXPECT_FALSE(loadTrumpetMesh(&error));
  EXPECT_EQ(error, "model 'trumpet.zub3d': missing from the data pack");
  EXPECT_FALSE(loadSquiddlyMesh(&error));
  EXPECT_NE(error.find("model 'squiddly.zub3d': 3 bytes hold no vertex count"), std::string::npos)
      << error;
  EXPECT_EQ(gDuckMesh.vertexCount, 0u);

  gPack = nullptr;
  EXPECT_FALSE(loadTrumpetMesh(&error));
  EXPECT_EQ(error, "model 'trumpet.zub3d': no data pack is open");
}

TEST_F(ModelPackTest, DamagedEntryIsReportedAsDamaged) {
  const Bytes model = modelFile(kTriangle, {0, 1, 2});
  open({{"trumpet.zub3d", model}});
  // Break the stored CRC in both headers: every byte reads, the check fails.
  PackEntryInfo info;
  ASSERT_TRUE(pack_.goToFirstEntry(nullptr) && pack_.currentEntryInfo(&info));
  Bytes crc(4), broken(4);
  for (int i = 0; i < 4; ++i) {
    crc[i] = static_cast<uint8_t>(info.crc >> (8 * i));
    broken[i] = static_cast<uint8_t>((info.crc ^ 0x80) >> (8 * i));
  }
  // The count of 2 covers the local header and the central directory. It also shows that the same
  // four bytes do not occur by chance in the model data, which must stay intact here.
  ASSERT_EQ(replaceAll(archive_, crc, broken), 2);
  // The bytes changed underneath an open pack, so it is opened again to read the directory with
  // the new CRC.
  ASSERT_TRUE(pack_.openFromMemory(archive_.data(), static_cast<uint32_t>(archive_.size())));
  std::string error;
  EXPECT_FALSE(loadTrumpetMesh(&error));
  EXPECT_NE(error.find("damaged"), std::string::npos) << error;
  EXPECT_TRUE(gTrumpetMesh.restVertices.empty());
}

}  // namespace
