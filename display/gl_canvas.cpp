// The canvas that sends the scene to OpenGL: one call (or one strip) per operation. A line
// strip goes as one vertex array (one call, not one per vertex), thinned to what the
// window's pixel columns can show and with its runs inside one pixel row joined
// (display/strip_thinning.h). The waterfall's rows are kept in one buffer object
// (display/row_ring.h): a row's points go up once, when it is written, and each picture
// draws the thinned row from its slot by index; without buffer objects they go as any
// other strip. The readouts' face is drawn from one texture of its glyphs
// (display/glyph_atlas.h), taken from the bitmap font at the first picture: one draw a
// string, the font's own pixels.
#include <GL/freeglut.h>
#include <GL/glu.h>

#include <algorithm>

#include "display/canvas.h"
#include "display/glyph_atlas.h"
#include "display/graphics.h"
#include "display/row_ring.h"
#include "display/strip_thinning.h"
#include "display/view_state.h"
#include "state/app_state.h"
#include "state/limits.h"

namespace {

// The thinned (x, y) pairs and the (x, y, z) vertices of the strip being drawn: the
// largest strip the scene draws is a waveform of kMaxFrameSize points. Fixed, so a picture
// allocates nothing.
float thinned[2 * kMaxFrameSize];
float vertices[3 * kMaxFrameSize];
// The thinned strip of a kept row, as indices into its slot.
unsigned indices[kMaxFrameSize];

// The buffer object of the waterfall's rows and its entry points (GL 1.5 or the ARB
// extension), found once, at the first kept row.
struct RowBuffer {
  bool tried = false;
  bool usable = false;
  GLuint name = 0;
  RowRing ring;
  PFNGLGENBUFFERSPROC genBuffers = nullptr;
  PFNGLBINDBUFFERPROC bindBuffer = nullptr;
  PFNGLBUFFERDATAPROC bufferData = nullptr;
  PFNGLBUFFERSUBDATAPROC bufferSubData = nullptr;
};
RowBuffer rows;
bool rowsWanted = true;

template <typename F>
F entryPoint(const char* core, const char* arb, BufferObjects kind) {
  return reinterpret_cast<F>(glutGetProcAddress(kind == BufferObjects::Core ? core : arb));
}

// Set-up, once, with the GL context current: the entry points and the buffer of
// waterfallDepth slots of kMaxFrameSize points. False when GL has no buffer objects.
bool rowBufferReady() {
  if (rows.tried) return rows.usable;
  rows.tried = true;
  const BufferObjects kind =
      bufferObjectSupport(reinterpret_cast<const char*>(glGetString(GL_VERSION)),
                          reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
  if (kind == BufferObjects::None) return false;
  rows.genBuffers = entryPoint<PFNGLGENBUFFERSPROC>("glGenBuffers", "glGenBuffersARB", kind);
  rows.bindBuffer = entryPoint<PFNGLBINDBUFFERPROC>("glBindBuffer", "glBindBufferARB", kind);
  rows.bufferData = entryPoint<PFNGLBUFFERDATAPROC>("glBufferData", "glBufferDataARB", kind);
  rows.bufferSubData =
      entryPoint<PFNGLBUFFERSUBDATAPROC>("glBufferSubData", "glBufferSubDataARB", kind);
  if (!rows.genBuffers || !rows.bindBuffer || !rows.bufferData || !rows.bufferSubData) return false;
  rows.ring.configure(view.waterfallDepth, kMaxFrameSize);
  while (glGetError() != GL_NO_ERROR) {
  }
  rows.genBuffers(1, &rows.name);
  rows.bindBuffer(GL_ARRAY_BUFFER, rows.name);
  rows.bufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(rows.ring.bufferBytes()), nullptr,
                  GL_DYNAMIC_DRAW);
  rows.bindBuffer(GL_ARRAY_BUFFER, 0);
  rows.usable = rows.name != 0 && glGetError() == GL_NO_ERROR;
  return rows.usable;
}

// The face's texture, made once at the first picture; without it (no room to draw the
// glyphs, a GL error) the text goes through the font's bitmaps as it always could.
struct TextAtlas {
  bool tried = false;
  bool usable = false;
  GLuint texture = 0;
  GlyphAtlas glyphs;
};
TextAtlas atlas;
bool atlasWanted = true;
// The quads of one draw, and the glyphs read back while the atlas is made.
constexpr int kMaxQuads = 128;
float quadXy[8 * kMaxQuads];
float quadSt[8 * kMaxQuads];
constexpr int kCaptureRows = 16;
std::uint8_t captured[3 * GlyphAtlas::kTextureWidth * GlyphAtlas::kCellHeight * kCaptureRows];

// An orthographic projection onto the box left ... right, bottom ... top (window pixels,
// in whichever direction the caller names) and an identity model-view, both pushed; popped
// again by popPixelProjection, which leaves the model-view matrix current.
void pushPixelProjection(double left, double right, double bottom, double top) {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(left, right, bottom, top, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
}

void popPixelProjection() {
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

void fontText(const char* text) {
  for (const char* c = text; *c; ++c) glutBitmapCharacter(GLUT_BITMAP_9_BY_15, static_cast<unsigned char>(*c));
}

// Draws the glyphs in white on black in the back buffer, a grid of cells as many at a time
// as the viewport (`columns` x `rows` cells, at least one) holds, reads them back into the
// atlas and sends it up as a texture. Set-up, GL current, before a picture is drawn (the
// picture's clear follows). False when GL fails.
bool makeAtlas(const GLint* viewport, int columns, int rows) {
  while (glGetError() != GL_NO_ERROR) {
  }
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  pushPixelProjection(viewport[0], viewport[0] + viewport[2], viewport[1], viewport[1] + viewport[3]);
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glColor3f(1.0f, 1.0f, 1.0f);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  const int width = columns * GlyphAtlas::kCellWidth, height = rows * GlyphAtlas::kCellHeight;
  bool ok = true;
  // Code 0 ends a string: never drawn.
  for (int first = 1; first < 256 && ok; first += columns * rows) {
    glClear(GL_COLOR_BUFFER_BIT);
    const int count = std::min(256 - first, columns * rows);
    float advance[256];
    for (int i = 0; i < count; ++i) {
      const int x = viewport[0] + (i % columns) * GlyphAtlas::kCellWidth + GlyphAtlas::kPenX;
      const int y = viewport[1] + (i / columns) * GlyphAtlas::kCellHeight + GlyphAtlas::kPenY;
      glRasterPos2i(x, y);
      GLfloat before[4], after[4];
      glGetFloatv(GL_CURRENT_RASTER_POSITION, before);
      glutBitmapCharacter(GLUT_BITMAP_9_BY_15, first + i);
      glGetFloatv(GL_CURRENT_RASTER_POSITION, after);
      // The pen on the cell's pixel, and moved along the line only.
      if (GlyphAtlas::pixelOf(before[0]) != x || GlyphAtlas::pixelOf(before[1]) != y || after[1] != before[1])
        ok = false;
      advance[i] = after[0] - before[0];
    }
    glReadPixels(viewport[0], viewport[1], width, height, GL_RGB, GL_UNSIGNED_BYTE, captured);
    for (int i = 0; i < count; ++i)
      atlas.glyphs.takeGlyph(static_cast<unsigned char>(first + i), captured, width, height,
                             (i % columns) * GlyphAtlas::kCellWidth + GlyphAtlas::kPenX,
                             (i / columns) * GlyphAtlas::kCellHeight + GlyphAtlas::kPenY, advance[i]);
  }
  ok = ok && glGetError() == GL_NO_ERROR;
  if (ok) {
    glGenTextures(1, &atlas.texture);
    glBindTexture(GL_TEXTURE_2D, atlas.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, GlyphAtlas::kTextureWidth, GlyphAtlas::kTextureHeight, 0, GL_ALPHA,
                 GL_UNSIGNED_BYTE, atlas.glyphs.texture());
    ok = atlas.texture != 0 && glGetError() == GL_NO_ERROR;
  }
  popPixelProjection();
  glPopClientAttrib();
  glPopAttrib();
  atlas.glyphs.setComplete(ok);
  return ok;
}

bool atlasReady() {
  if (!atlas.tried) {
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int columns = std::min(GlyphAtlas::kColumns, viewport[2] / GlyphAtlas::kCellWidth);
    const int rows = std::min(kCaptureRows, viewport[3] / GlyphAtlas::kCellHeight);
    // A window too small (minimised) for a cell: tried again at a later picture.
    if (columns < 1 || rows < 1) return false;
    atlas.tried = true;
    atlas.usable = makeAtlas(viewport, columns, rows);
  }
  return atlas.usable;
}

// `text` at the current raster position, as the font's bitmaps would draw it there: quads
// on whole pixels, nearest texels, the clear ones dropped, in the raster colour (the
// current colour: lighting is off). Nothing when the raster position is not valid.
void atlasText(const char* text) {
  GLboolean valid = GL_FALSE;
  glGetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
  if (!valid) return;
  GLfloat raster[4];
  glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
  GLint viewport[4] = {0, 0, 1, 1};
  glGetIntegerv(GL_VIEWPORT, viewport);
  glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_POLYGON_BIT | GL_LIGHTING_BIT);
  // Object coordinates are window pixels.
  pushPixelProjection(viewport[0], viewport[0] + viewport[2], viewport[1], viewport[1] + viewport[3]);
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  // One colour, unblended by interpolation.
  glShadeModel(GL_FLAT);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, atlas.texture);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.5f);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, quadXy);
  glTexCoordPointer(2, GL_FLOAT, 0, quadSt);
  float x = raster[0];
  for (const char* c = text; *c;) {
    const int n = atlas.glyphs.quads(x, raster[1], c, quadXy, quadSt, kMaxQuads);
    glDrawArrays(GL_QUADS, 0, 4 * n);
    c += n;
  }
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  popPixelProjection();
  glPopAttrib();
}

// Projection * model-view and the viewport, as the strips' thinning needs them.
StripView currentView() {
  StripView v{};
  double projection[16], modelView[16];
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += projection[k * 4 + r] * modelView[c * 4 + k];
      v.clip[c * 4 + r] = sum;
    }
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  v.viewportWidth = viewport[2];
  v.viewportHeight = viewport[3];
  return v;
}

// The flat layer: window pixels, y down, over everything, unlit.
void beginFlat() {
  glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_POINT_BIT | GL_PIXEL_MODE_BIT);
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  GLint viewport[4] = {0, 0, 1, 1};
  glGetIntegerv(GL_VIEWPORT, viewport);
  pushPixelProjection(0.0, viewport[2], viewport[3], 0.0);
}

void endFlat() {
  popPixelProjection();
  glPopAttrib();
}

class GlCanvas final : public Canvas {
 public:
  void clear() override {
    if (atlasWanted) atlasReady();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  void setColour(float r, float g, float b) override { glColor3f(r, g, b); }
  void lineStrip(const float* xy, int count, float z) override {
    if (count > kMaxFrameSize) count = kMaxFrameSize;
    if (count < 1) return;
    const StripView view = currentView();
    const int n = mergeRowRuns(thinned, thinStrip(xy, count, z, view, thinned), z, view);
    for (int i = 0; i < n; ++i) {
      vertices[3 * i] = thinned[2 * i];
      vertices[3 * i + 1] = thinned[2 * i + 1];
      vertices[3 * i + 2] = z;
    }
    // The library's own solids switch client arrays on and off as they please: say what
    // this draw needs each time.
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, vertices);
    glDrawArrays(GL_LINE_STRIP, 0, n);
    glDisableClientState(GL_VERTEX_ARRAY);
  }
  void keptStrip(unsigned slot, std::uint64_t stamp, const float* xy, int count, float z) override {
    if (count > kMaxFrameSize) count = kMaxFrameSize;
    if (count < 1) return;
    if (!rowsWanted || slot >= view.waterfallDepth || !rowBufferReady()) {
      lineStrip(xy, count, z);
      return;
    }
    const std::size_t offset = rows.ring.offsetBytes(slot);
    rows.bindBuffer(GL_ARRAY_BUFFER, rows.name);
    if (rows.ring.needsUpload(slot, stamp, count)) {
      rows.bufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset),
                         static_cast<GLsizeiptr>(sizeof(float) * 2 * static_cast<unsigned>(count)), xy);
      rows.ring.uploaded(slot, stamp, count);
    }
    // Thinned as any strip, from the row as the scene holds it; drawn from the slot, the
    // row's plane moved to z.
    const StripView view = currentView();
    const int n = mergeRowRunsIndices(xy, indices, thinStripIndices(xy, count, z, view, indices), z, view);
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, z);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, reinterpret_cast<const void*>(offset));
    if (n == count) glDrawArrays(GL_LINE_STRIP, 0, count);
    else glDrawElements(GL_LINE_STRIP, n, GL_UNSIGNED_INT, indices);
    glDisableClientState(GL_VERTEX_ARRAY);
    rows.bindBuffer(GL_ARRAY_BUFFER, 0);
    glPopMatrix();
  }
  void pushMatrix() override { glPushMatrix(); }
  void popMatrix() override { glPopMatrix(); }
  void translate(float x, float y, float z) override { glTranslatef(x, y, z); }
  void rotate(float degrees, float x, float y, float z) override { glRotatef(degrees, x, y, z); }
  void scale(float factor) override { glScalef(factor, factor, factor); }
  void setTubeStyle(bool silhouette) override {
    gluQuadricDrawStyle(quadric, silhouette ? GLU_SILHOUETTE : GLU_FILL);
  }
  void cylinder(float radius, float height) override {
    gluCylinder(quadric, radius, radius, height, 10, 10);
  }
  void solidSphere(float radius) override { glutSolidSphere(radius, 10, 10); }
  void strokeCharacter(char c) override {
    glutStrokeCharacter(GLUT_STROKE_ROMAN, static_cast<unsigned char>(c));
  }
  void faceText(float x, float y, float z, const char* text) override {
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    // Unlit: the raster colour is the current colour as it stands.
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    glColor4fv(colour);
    glRasterPos3f(x, y, z);
    if (atlasWanted && atlas.usable) atlasText(text);
    else fontText(text);
    glPopAttrib();
  }
  void flatText(int x, int y, const char* text) override {
    beginFlat();
    // The font's baseline lies 11 pixels below the top of its cell (4 below it).
    glRasterPos2i(x, y + 11);
    if (atlasWanted && atlas.usable) atlasText(text);
    else fontText(text);
    endFlat();
  }
  void flatBox(int x, int y, int width, int height) override {
    beginFlat();
    glRecti(x, y, x + width, y + height);
    endFlat();
  }
  void flatLines(const float* xy, int count) override {
    if (count < 1) return;
    beginFlat();
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, xy);
    glDrawArrays(GL_LINE_STRIP, 0, count);
    glDisableClientState(GL_VERTEX_ARRAY);
    endFlat();
  }
  void flatDots(const float* xy, int count, float dot) override {
    if (count < 1) return;
    beginFlat();
    glPointSize(dot);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, xy);
    glDrawArrays(GL_POINTS, 0, count);
    glDisableClientState(GL_VERTEX_ARRAY);
    glPointSize(1.0f);
    endFlat();
  }
  void flatImage(int x, int y, int width, int height, const std::uint8_t* rgb, float zoomX, float zoomY) override {
    if (width < 1 || height < 1) return;
    beginFlat();
    // Flipped: the rows go down the window from (x, y), top row first.
    glPixelZoom(zoomX, -zoomY);
    glRasterPos2i(x, y);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glDrawPixels(width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    glPixelZoom(1.0f, 1.0f);
    endFlat();
  }
  bool readPixels(int width, int height, std::uint8_t* rgb) override {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    // GL's rows go bottom up.
    const std::size_t stride = 3 * static_cast<std::size_t>(width);
    for (int r = 0; r < height / 2; ++r)
      std::swap_ranges(rgb + r * stride, rgb + (r + 1) * stride, rgb + (height - 1 - r) * stride);
    return glGetError() == GL_NO_ERROR;
  }
  void finishPicture() override {
    // The swap flushes: a glFlush before it would hand the driver the picture twice.
    glutSwapBuffers();
  }
};

}  // namespace

Canvas& glCanvas() {
  static GlCanvas canvas;
  return canvas;
}

void glCanvasKeepsRows(bool on) {
  rowsWanted = on;
  // Slots filled before a pause may hold rows written meanwhile: send them all again.
  rows.ring.forget();
}

bool glCanvasRowBuffer() { return rowsWanted && rowBufferReady(); }

void glCanvasTextFromAtlas(bool on) { atlasWanted = on; }

bool glCanvasTextAtlas() { return atlasWanted && atlasReady(); }
