// Calls the layer refuses with a log line instead of crashing.
#include "GfxTestWindow.h"

// Hands the device bad lock ranges, draws with missing state or too little data, and formats,
// declarations and programs it can't use, and expects a failure code from each. Some checks also
// search the text of LastError, so that a call refused for another reason doesn't pass. The draw
// tests read RefusedDraws at the start and compare only the difference at the end, which ties the
// total to their own calls. Those tests also unbind the buffers and the vertex format before
// releasing the buffers, so nothing stays bound on the device.
class LayerBadInput : public SmallDeviceTest {};

TEST_F(LayerBadInput, LocksPastTheEndAreRefused) {
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(dev->CreateIndexBuffer(16, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  // The end of a range may touch 64 but not pass it: 60+4 passes, 60+8 fails. An offset of 65
  // fails even with size 0, which otherwise means the whole buffer. 1+0xffffffff wraps to 0 in 32
  // bits, so a check on the plain sum would let it through.
  struct Case {
    UINT offset, size;
    bool ok;
  } cases[] = {{0, 64, true}, {0, 0, true}, {60, 4, true}, {60, 8, false}, {65, 0, false}, {64, 1, false},
               {1, 0xffffffffu, false}};
  for (const Case& c : cases) {
    // Starts non-null, so the null expected after a refusal shows that Lock itself cleared it.
    void* p = reinterpret_cast<void*>(1);
    HRESULT hr = vb->Lock(c.offset, c.size, &p, 0);
    EXPECT_EQ(SUCCEEDED(hr), c.ok) << c.offset << "+" << c.size;
    if (SUCCEEDED(hr)) {
      vb->Unlock();
    } else {
      EXPECT_EQ(p, nullptr);
      EXPECT_NE(plat::gfx::LastError().find("past its end"), std::string::npos);
    }
  }
  void* p = nullptr;
  // 8+16 is 24, past the 16 bytes of the index buffer.
  EXPECT_TRUE(FAILED(ib->Lock(8, 16, &p, 0)));
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  // Left, top, right, bottom: the right edge 5 passes the width of 4.
  RECT outside{2, 2, 5, 4};
  EXPECT_TRUE(FAILED(tex->LockRect(0, &lr, &outside, 0)));
  EXPECT_TRUE(FAILED(tex->LockRect(3, &lr, nullptr, 0)));  // no such level
  tex->Release();
  ib->Release();
  vb->Release();
}

TEST_F(LayerBadInput, DrawsWithoutDeclarationOrOutsideTheirBuffersAreRefused) {
  int before = plat::gfx::RefusedDraws(dev);
  // Has to run before SetFVF below, while no vertex layout is set.
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
  EXPECT_NE(plat::gfx::LastError().find("without a vertex declaration"), std::string::npos);
  float tri[9] = {};
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, 12), D3DERR_INVALIDCALL);
  // A buffer too short for the vertices asked for.
  IDirect3DVertexBuffer9* vb = nullptr;
  // 36 bytes hold exactly three positions of three floats.
  ASSERT_EQ(dev->CreateVertexBuffer(3 * 12, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  dev->SetFVF(D3DFVF_XYZ);
  dev->SetStreamSource(0, vb, 0, 12);
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
  // Starting at vertex 1 needs bytes 12 to 47 of 36; the two triangles of the next draw need 72.
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3DERR_INVALIDCALL);
  // Indices beyond the declared vertex range.
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(dev->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  void* p = nullptr;
  ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
  static_cast<std::uint16_t*>(p)[0] = 0;
  static_cast<std::uint16_t*>(p)[1] = 1;
  static_cast<std::uint16_t*>(p)[2] = 40000;
  ib->Unlock();
  dev->SetIndices(ib);
  // All three indices lie inside the buffer, but 40000 is outside the declared vertices 0..2.
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 2, 1), D3DERR_INVALIDCALL);  // past the indices
  EXPECT_EQ(dev->DrawPrimitive(static_cast<D3DPRIMITIVETYPE>(99), 0, 1), D3DERR_INVALIDCALL);
  // A stride whose size wraps 32 bits (3 x 0x55555556 = 2^32 + 2) is refused, not copied short.
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, 0x55555556u), D3DERR_INVALIDCALL);
  EXPECT_NE(plat::gfx::LastError().find("too large"), std::string::npos);
  // Two draws without a declaration, two past the vertices, two indexed, one unknown primitive
  // type and one oversized stride; the one good draw doesn't count.
  EXPECT_EQ(plat::gfx::RefusedDraws(dev) - before, 8);
  dev->SetIndices(nullptr);
  dev->SetStreamSource(0, nullptr, 0, 0);
  dev->SetFVF(0);
  ib->Release();
  vb->Release();
}

// The indices are checked again after every write to their buffer: a draw
// that passed once is refused once an index of its range is rewritten past
// its vertices, and passes again when the index is mended. Starts so far on
// that the range wraps 32 bits are refused.
TEST_F(LayerBadInput, IndicesRewrittenAfterADrawAreCheckedAgain) {
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(4 * 12, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(dev->CreateIndexBuffer(6 * 2, D3DUSAGE_DYNAMIC, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr), D3D_OK);
  // Locks just the two bytes of one index, so its neighbours keep their values.
  auto write = [&](UINT at, std::uint16_t index) {
    void* p = nullptr;
    ASSERT_EQ(ib->Lock(at * 2, 2, &p, D3DLOCK_NOOVERWRITE), D3D_OK);
    *static_cast<std::uint16_t*>(p) = index;
    ib->Unlock();
  };
  // Gives 0 1 2 0 1 2: both triangles start out on the same three vertices.
  for (UINT i = 0; i < 6; ++i) write(i, static_cast<std::uint16_t>(i % 3));
  dev->SetFVF(D3DFVF_XYZ);
  dev->SetStreamSource(0, vb, 0, 12);
  dev->SetIndices(ib);
  const int before = plat::gfx::RefusedDraws(dev);
  // The rows depend on their order, because a written index stays for the rows after it. Once
  // position 4 holds 3, the second triangle reads 0, 3, 2: refused with 3 vertices, drawn with 4.
  struct Step {
    UINT at;            // index written first (6: none)
    std::uint16_t value;
    UINT start;         // the draw's first index
    // The upper end is exclusive: 3 admits indices 0..2.
    UINT vertices;      // the draw's vertex range 0..vertices
    bool drawn;
  } steps[] = {
      {6, 0, 0, 3, true},  {6, 0, 3, 3, true},  {6, 0, 0, 2, false},  // index 2 outside 0..1
      {4, 3, 3, 3, false}, {6, 0, 0, 3, true},   // the second triangle's index now 3; the first untouched
      {4, 3, 3, 4, true},  {4, 1, 3, 3, true},   // a wider range takes it; mended, the narrow one again
  };
  int refused = 0;
  for (const Step& s : steps) {
    if (s.at < 6) write(s.at, s.value);
    const HRESULT hr = dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, s.vertices, s.start, 1);
    EXPECT_EQ(hr == D3D_OK, s.drawn) << "index " << s.at << " = " << s.value << ", start " << s.start << ", "
                                     << s.vertices << " vertices";
    refused += s.drawn ? 0 : 1;
  }
  // Starts whose ranges wrap 32 bits.
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0xffffffffu, 1), D3DERR_INVALIDCALL);
  // 0xffffffff+3 wraps to 2, which would look like it fits in the four vertices.
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0xffffffffu, 1), D3DERR_INVALIDCALL);
  // The table gives its own count of refusals, so new rows need no change here; the 2 stands for
  // the wrapped starts above.
  EXPECT_EQ(plat::gfx::RefusedDraws(dev) - before, refused + 2);
  dev->SetIndices(nullptr);
  dev->SetStreamSource(0, nullptr, 0, 0);
  dev->SetFVF(0);
  ib->Release();
  vb->Release();
}

TEST_F(LayerBadInput, UnknownFormatsAndDeclarationsAreRefused) {
  // Non-null at first, so the null below shows that the failed create cleared it.
  IDirect3DTexture9* tex = reinterpret_cast<IDirect3DTexture9*>(1);
  EXPECT_TRUE(FAILED(dev->CreateTexture(4, 4, 1, 0, static_cast<D3DFORMAT>(12345), D3DPOOL_MANAGED, &tex, nullptr)));
  EXPECT_EQ(tex, nullptr);
  EXPECT_NE(plat::gfx::LastError().find("unknown format"), std::string::npos);
  IDirect3DCubeTexture9* cube = nullptr;
  EXPECT_TRUE(FAILED(dev->CreateCubeTexture(0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr)));
  IDirect3DIndexBuffer9* ib = nullptr;
  EXPECT_TRUE(FAILED(dev->CreateIndexBuffer(16, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &ib, nullptr)));
  IDirect3DSurface9* s = nullptr;
  EXPECT_TRUE(FAILED(dev->CreateDepthStencilSurface(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &s, nullptr)));
  // The third field is the element's type, and 42 is none of the declared types.
  const D3DVERTEXELEMENT9 bad[] = {{0, 0, 42, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  EXPECT_TRUE(FAILED(dev->CreateVertexDeclaration(bad, &decl)));
  EXPECT_EQ(decl, nullptr);
  // Well formed except for stream 9, so the stream number alone must cause the refusal.
  const D3DVERTEXELEMENT9 badStream[] = {{9, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
  EXPECT_TRUE(FAILED(dev->CreateVertexDeclaration(badStream, &decl)));
  IDirect3DVertexShader9* vs = nullptr;
  EXPECT_EQ(dev->CreateVertexShader("void VSMain() { this is not glsl }", &vs), E_FAIL);
  EXPECT_EQ(vs, nullptr);
  float c[4] = {};
  // Registers 255 and 256 run one past the last of 256. The array holds only one register's four
  // floats, so the refusal has to come before two are copied.
  EXPECT_TRUE(FAILED(dev->SetVertexShaderConstantF(255, c, 2)));
  EXPECT_TRUE(FAILED(dev->SetPixelShaderConstantF(32, c, 1)));
}
