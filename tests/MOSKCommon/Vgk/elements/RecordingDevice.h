// A device that draws nothing and records what the element drawing asks of
// it: each user-pointer draw with its vertices, the texture bound and the
// states set at that moment. Transforms and the viewport are kept so that
// screen projections can be checked.
#pragma once
#include "platform/D3D9.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace elemtest {

// Common form for the vertex layouts the device reads. U and V stay 0 when the format has no
// texture coordinates, and the w of transformed vertices is not kept.
struct RecordedVertex {
  float X = 0, Y = 0, Z = 0;
  D3DCOLOR Colour = 0;
  float U = 0, V = 0;
};

// A snapshot taken at the draw, so later state changes do not alter it. Count is the number of
// primitives, not of vertices, and Texture is a bare pointer without a reference.
struct RecordedDraw {
  D3DPRIMITIVETYPE Type = D3DPT_TRIANGLELIST;
  UINT Count = 0;
  DWORD FVF = 0;
  IDirect3DBaseTexture9* Texture = nullptr;
  std::vector<RecordedVertex> Vertices;
  DWORD ColourOp = 0, AlphaOp = 0, SrcBlend = 0, DestBlend = 0;
};

// State setters store values, DrawPrimitiveUP copies them into a new record, and the getters hand
// them back. The other draw calls report success without leaving a record, and the methods that
// create resources fail.
class RecordingDevice : public IDirect3DDevice9 {
 public:
  RecordingDevice() {
    for (auto& m : Transforms) m = Identity();
    // The size matches the 640 x 480 projection the drawing tests set, so one unit is one pixel.
    Viewport = {0, 0, 640, 480, 0.0f, 1.0f};
  }
  static D3DMATRIX Identity() {
    D3DMATRIX m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    return m;
  }

  // Grows with each recorded draw until a test clears it; the device itself does not empty it, not
  // even in BeginScene or Clear.
  std::vector<RecordedDraw> Draws;
  D3DMATRIX Transforms[3];  // world, view, projection
  D3DVIEWPORT9 Viewport;
  // Set by a test to make GetViewport fail.
  bool ViewportFails = false;
  IDirect3DBaseTexture9* Bound = nullptr;
  // Keyed by the state type alone. The stage or sampler number is dropped, so the last write
  // counts whichever stage it was for; Bound works the same way.
  std::map<int, DWORD> Stage, Render, Sampler;
  DWORD CurrentFVF = 0;

  // The tests own the device by value, so references are not counted and Release does not delete.
  unsigned long AddRef() override { return 1; }
  unsigned long Release() override { return 1; }
  HRESULT TestCooperativeLevel() override { return D3D_OK; }
  HRESULT Reset(D3DPRESENT_PARAMETERS*) override { return D3D_OK; }
  HRESULT Present(const RECT*, const RECT*, HWND, const void*) override { return D3D_OK; }
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override {
    // Zeroed caps: the device claims no optional capability.
    if (caps) *caps = D3DCAPS9{};
    return D3D_OK;
  }
  UINT GetAvailableTextureMem() override { return 1u << 28; }
  HRESULT EvictManagedResources() override { return D3D_OK; }
  HRESULT BeginScene() override { return D3D_OK; }
  HRESULT EndScene() override { return D3D_OK; }
  HRESULT Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override { return D3D_OK; }
  HRESULT SetViewport(const D3DVIEWPORT9* vp) override {
    if (vp) Viewport = *vp;
    return D3D_OK;
  }
  HRESULT GetViewport(D3DVIEWPORT9* vp) override {
    // Fails before writing, so the caller's struct keeps its old content.
    if (ViewportFails) return E_FAIL;
    if (vp) *vp = Viewport;
    return D3D_OK;
  }
  HRESULT SetScissorRect(const RECT*) override { return D3D_OK; }
  // Fails without touching the output pointer, as the other create methods do. Tests that need a
  // texture bring their own object.
  HRESULT CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DTexture9**, void*) override {
    return E_FAIL;
  }
  HRESULT CreateCubeTexture(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DCubeTexture9**, void*) override {
    return E_FAIL;
  }
  HRESULT CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer9**, void*) override { return E_FAIL; }
  HRESULT CreateIndexBuffer(UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DIndexBuffer9**, void*) override {
    return E_FAIL;
  }
  HRESULT CreateRenderTarget(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL, IDirect3DSurface9**,
                             void*) override {
    return E_FAIL;
  }
  HRESULT CreateDepthStencilSurface(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL, IDirect3DSurface9**,
                                    void*) override {
    return E_FAIL;
  }
  HRESULT CreateOffscreenPlainSurface(UINT, UINT, D3DFORMAT, D3DPOOL, IDirect3DSurface9**, void*) override {
    return E_FAIL;
  }
  HRESULT UpdateTexture(IDirect3DBaseTexture9*, IDirect3DBaseTexture9*) override { return E_FAIL; }
  HRESULT GetRenderTargetData(IDirect3DSurface9*, IDirect3DSurface9*) override { return E_FAIL; }
  HRESULT GetFrontBufferData(UINT, IDirect3DSurface9*) override { return E_FAIL; }
  HRESULT GetBackBuffer(UINT, UINT, D3DBACKBUFFER_TYPE, IDirect3DSurface9**) override { return E_FAIL; }
  HRESULT SetRenderTarget(DWORD, IDirect3DSurface9*) override { return D3D_OK; }
  HRESULT GetRenderTarget(DWORD, IDirect3DSurface9**) override { return E_FAIL; }
  HRESULT SetDepthStencilSurface(IDirect3DSurface9*) override { return D3D_OK; }
  HRESULT GetDepthStencilSurface(IDirect3DSurface9**) override { return E_FAIL; }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m) override {
    // States other than world, view and projection are ignored but still report success;
    // GetTransform then leaves the caller's matrix as it was.
    if (int i = Slot(state); i >= 0 && m) Transforms[i] = *m;
    return D3D_OK;
  }
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* m) override {
    if (int i = Slot(state); i >= 0 && m) *m = Transforms[i];
    return D3D_OK;
  }
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
    Render[state] = value;
    return D3D_OK;
  }
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override {
    // A state that was not set reads as 0, not as the Direct3D default, because the map inserts a
    // zero on first access.
    if (value) *value = Render[state];
    return D3D_OK;
  }
  HRESULT SetTexture(DWORD, IDirect3DBaseTexture9* texture) override {
    Bound = texture;
    return D3D_OK;
  }
  HRESULT GetTexture(DWORD, IDirect3DBaseTexture9** texture) override {
    if (texture) *texture = Bound;
    return D3D_OK;
  }
  HRESULT SetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
    Stage[type] = value;
    return D3D_OK;
  }
  HRESULT GetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override {
    if (value) *value = Stage[type];
    return D3D_OK;
  }
  HRESULT SetSamplerState(DWORD, D3DSAMPLERSTATETYPE type, DWORD value) override {
    Sampler[type] = value;
    return D3D_OK;
  }
  HRESULT GetSamplerState(DWORD, D3DSAMPLERSTATETYPE type, DWORD* value) override {
    if (value) *value = Sampler[type];
    return D3D_OK;
  }
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9*, IDirect3DVertexDeclaration9**) override { return E_FAIL; }
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9*) override { return D3D_OK; }
  HRESULT SetFVF(DWORD fvf) override {
    // Decides how the next DrawPrimitiveUP reads its vertices, so it has to be set before the
    // draw. SetVertexDeclaration has no effect on that.
    CurrentFVF = fvf;
    return D3D_OK;
  }
  HRESULT GetFVF(DWORD* fvf) override {
    if (fvf) *fvf = CurrentFVF;
    return D3D_OK;
  }
  HRESULT SetStreamSource(UINT, IDirect3DVertexBuffer9*, UINT, UINT) override { return D3D_OK; }
  HRESULT SetIndices(IDirect3DIndexBuffer9*) override { return D3D_OK; }
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override { return D3D_OK; }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE, int, UINT, UINT, UINT, UINT) override { return D3D_OK; }
  // Copies the current state and the vertices into a new record. The caller may reuse its vertex
  // memory as soon as this returns.
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) override {
    RecordedDraw d;
    d.Type = type;
    d.Count = count;
    d.FVF = CurrentFVF;
    d.Texture = Bound;
    d.ColourOp = Stage[D3DTSS_COLOROP];
    d.AlphaOp = Stage[D3DTSS_ALPHAOP];
    d.SrcBlend = Render[D3DRS_SRCBLEND];
    d.DestBlend = Render[D3DRS_DESTBLEND];
    const UINT n = VertexCount(type, count);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const bool rhw = (CurrentFVF & D3DFVF_XYZRHW) != 0;
    const bool tex = (CurrentFVF & D3DFVF_TEX1) != 0;
    for (UINT i = 0; i < n; ++i) {
      // The step is the caller's stride, so extra bytes at the end of a vertex are skipped. memcpy
      // is used because the data is untyped bytes with no promised alignment.
      const std::uint8_t* p = bytes + static_cast<std::size_t>(i) * stride;
      RecordedVertex v;
      std::memcpy(&v.X, p, 4);
      std::memcpy(&v.Y, p + 4, 4);
      std::memcpy(&v.Z, p + 8, 4);
      // The colour is expected right after the position: at byte 12 behind x, y, z, or at 16 when
      // w follows them. Texture coordinates come next, so a transformed, textured vertex has U at
      // 20 and V at 24. A format with other fields in between would be misread.
      std::size_t at = rhw ? 16 : 12;
      std::memcpy(&v.Colour, p + at, 4);
      if (tex) {
        std::memcpy(&v.U, p + at + 4, 4);
        std::memcpy(&v.V, p + at + 8, 4);
      }
      d.Vertices.push_back(v);
    }
    Draws.push_back(d);
    return D3D_OK;
  }
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE, UINT, UINT, UINT, const void*, D3DFORMAT, const void*,
                                 UINT) override {
    return D3D_OK;
  }
  HRESULT CreateVertexShader(const char*, IDirect3DVertexShader9**) override { return E_FAIL; }
  HRESULT CreatePixelShader(const char*, IDirect3DPixelShader9**) override { return E_FAIL; }
  HRESULT SetVertexShader(IDirect3DVertexShader9*) override { return D3D_OK; }
  HRESULT SetPixelShader(IDirect3DPixelShader9*) override { return D3D_OK; }
  HRESULT SetVertexShaderConstantF(UINT, const float*, UINT) override { return D3D_OK; }
  HRESULT SetPixelShaderConstantF(UINT, const float*, UINT) override { return D3D_OK; }

 private:
  // Index into Transforms, or -1 for a state that is not kept; callers must check the sign before
  // using it.
  static int Slot(D3DTRANSFORMSTATETYPE state) {
    if (state == D3DTS_WORLD) return 0;
    if (state == D3DTS_VIEW) return 1;
    if (state == D3DTS_PROJECTION) return 2;
    return -1;
  }
  // Turns primitives into vertices, which sets how much of the caller's memory is read. A closed
  // box outline is a line strip of 4 lines and 5 vertices; a quad is a triangle strip of 2
  // triangles and 4 vertices.
  static UINT VertexCount(D3DPRIMITIVETYPE type, UINT count) {
    switch (type) {
      case D3DPT_LINELIST: return count * 2;
      case D3DPT_LINESTRIP: return count + 1;
      case D3DPT_TRIANGLESTRIP: return count + 2;
      case D3DPT_TRIANGLELIST: return count * 3;
      default: return count;
    }
  }
};

}  // namespace elemtest
