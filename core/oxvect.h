// The vector layer's objects with no widget behind them: lines, boxes,
// ellipses, arcs, bitmaps, texts and measuring rulers in bitmap coordinates,
// their z-order, the object selection, the table of shared bitmaps, the
// template a new object copies, measurement units with a calibration scale,
// picking, and the lengths, areas and centroid of a selection polygon list.
// TOrnelVect (widgets) shows a TOXVectLayer over its image; the file formats
// (codecs/oxvfile, core/oxvdxf) and the drawing (core/oxvdraw) work on it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "oxselection.h"
#include "../host/bitmap.h"
#include "../host/canvas.h"
#include "../host/component.h"
#include "../host/types.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

enum TOXVObjectKind : std::uint8_t { oxkNONE, oxkLINE, oxkBOX, oxkELLIPSE, oxkARC, oxkBITMAP, oxkTEXT, oxkRULER };
// Line ends.
enum TOXShape : std::uint8_t { oxsNONE, oxsINARROW, oxsOUTARROW };
enum TOXUnits : std::uint8_t {
    oxuPIXELS,
    oxuINCHES,
    oxuKM,
    oxuMETERS,
    oxuCENTIMETERS,
    oxuMILLIMETERS,
    oxuMICRONS,
    oxuNANOMETERS
};
enum TOXVRulerType : std::uint8_t { oxrtRULER, oxrtQUOTEBEGIN, oxrtQUOTECENTER, oxrtQUOTEEND };
// What the user may do with an object, as a bit set.
enum TOXVStyleItems : unsigned { oxvsSelectable = 1, oxvsMoveable = 2, oxvsSizeable = 4, oxvsVisible = 8 };
using TOXVStyle = unsigned;
constexpr TOXVStyle oxvsAll = oxvsSelectable | oxvsMoveable | oxvsSizeable | oxvsVisible;
// Horizontal placement of a text object's text.
enum TOXVTextAlign : std::uint8_t { oxtaLeft, oxtaRight, oxtaCenter };

// Font styles of a text object, as a bit set.
enum TOXFontStyleItems : unsigned { oxfsBold = 1, oxfsItalic = 2, oxfsUnderline = 4, oxfsStrikeOut = 8 };
using TOXFontStyles = unsigned;

// The 60-byte logical-font record a text object carries (and the vector file
// stores verbatim): five 32-bit fields, eight bytes, a 32-byte face name.
struct TOXLogFont {
    std::int32_t Height = -13;  // negative: character height; positive: cell height (pixels)
    std::int32_t Width = 0;
    std::int32_t Escapement = 0;  // tenths of a degree, counterclockwise
    std::int32_t Orientation = 0;
    std::int32_t Weight = 400;
    std::uint8_t Italic = 0, Underline = 0, StrikeOut = 0;
    std::uint8_t CharSet = 1;  // the default character set
    std::uint8_t OutPrecision = 0, ClipPrecision = 0, Quality = 0, PitchAndFamily = 0;
    std::array<char, 32> FaceName{};

    static constexpr int kSize = 60;
    void ToBytes(std::uint8_t out[kSize]) const;
    static TOXLogFont FromBytes(const std::uint8_t in[kSize]);
    // The face name up to its terminator (at most 31 bytes); setting clears the rest.
    std::string Face() const;
    void SetFace(const std::string& face);
    friend bool operator==(const TOXLogFont&, const TOXLogFont&) = default;
};

// The windows code page whose bytes a character set's texts are stored in
// (1252 for the western and default sets, 1250 Central European, 1251
// Cyrillic, 1253 Greek, 1254 Turkish, 1255 Hebrew, 1256 Arabic, 1257 Baltic,
// 874 Thai); 0 for symbol and OEM sets, whose bytes are kept as Latin-1.
int OXCharSetCodePage(std::uint8_t charSet);
// Text bytes of code page `cp` to UTF-8 and back. Bytes without a character
// become the code points of the same value (so files round-trip);
// characters without a byte become '?'.
std::string OXCodePageToUTF8(const std::string& bytes, int cp);
std::string OXUTF8ToCodePage(const std::string& text, int cp);

// The host font a logical-font record stands for at `scale` target pixels
// per bitmap pixel: the face (the common faces resolve through the system's
// font configuration), height Trunc(Height × scale) (the cell height
// `fallbackHeight` when the record's is 0), held within ±1024 pixels,
// weight, italic, underline, strike-out and escapement.
TFont OXFontFromLogFont(const TOXLogFont& lf, double scale, int fallbackHeight);
TOXFontStyles OXLogFontStyles(const TOXLogFont& lf);
void OXSetLogFontStyles(TOXLogFont& lf, TOXFontStyles s);

// One object. Values are those of a new layer's template.
struct TOXVObject {
    int x1 = 0, y1 = 0, x2 = 63, y2 = 63;
    TOXVObjectKind Kind = oxkNONE;
    TOXShape BeginShape = oxsNONE, EndShape = oxsNONE;
    int ShapeWidth = 10, ShapeHeight = 20;
    TColor PenColor = 0xFFFFFF;
    std::uint8_t PenStyle = psSolid;  // TPenStyle, as stored
    int PenWidth = 1;
    TColor BrushColor = 0xFFFFFF;
    std::uint8_t BrushStyle = bsClear;  // TBrushStyle, as stored
    double StartAngle = 0, EndAngle = 6.283185307179586;
    // Index into the shared bitmap table, −1 for none.
    int Bitmap = -1;
    std::string Text;  // UTF-8
    std::optional<TOXLogFont> Font;
    TOXVTextAlign TextAlign = oxtaLeft;
    std::string Name;  // UTF-8
    int ID = 0;
    TOXVStyle Style = oxvsAll;
    TOXUnits RulerUnit = oxuPIXELS;
    TOXVRulerType RulerType = oxrtQUOTECENTER;

    // The rectangle with x1 ≤ x2 and y1 ≤ y2.
    TRect Ordered() const;
    // Lines and rulers keep their two points as given; every other kind an ordered rectangle.
    bool KeepsPoints() const { return Kind == oxkLINE || Kind == oxkRULER; }
    // The kinds that have geometry (the ones drawn and picked).
    bool HasGeometry() const { return Kind >= oxkLINE && Kind <= oxkRULER; }
};

// The name of a unit in measurement texts ("pixels", "inches", "km", "mt",
// "cm", "mm", "microns", "nanometers").
const char* OXUnitName(TOXUnits u);
// A unit's value per pixel at `dpi` before any calibration scale (1 for
// pixels); 0 for a non-positive dpi in a unit other than pixels.
double OXUnitPerPixel(TOXUnits u, int dpi);
// "value" fixed with `digits` decimals and at most `precision` significant digits.
std::string OXFormatMeasure(double value, int precision, int digits);

// Special handles.
constexpr int oxhTemplate = -1;
constexpr int oxhLast = -2;

// Measurement hint event: may rewrite the text before it is shown.
using TOXVMeasureHintEvent = std::function<void(TObject* Sender, std::string& Text, double Value)>;
using TOXVDragLenEndEvent = std::function<void(TObject* Sender, double Value)>;
using TOXVNewObject = std::function<void(TObject* Sender, int hobj)>;
using TOXVNotifyEvent = std::function<void(TObject* Sender)>;

// One entry of the shared bitmap table.
struct TOXVBitmapEntry {
    std::shared_ptr<TBitmap> Bitmap;  // null once the count drops to 0
    int Count = 0;
};

class TOXVectLayer {
public:
    TOXVectLayer();
    ~TOXVectLayer();
    TOXVectLayer(const TOXVectLayer&) = delete;
    TOXVectLayer& operator=(const TOXVectLayer&) = delete;

    // The sender of the events (the widget); null by default.
    TObject* Sender = nullptr;
    // Called wherever the layer's picture changed (the widget repaints).
    std::function<void()> OnUpdate;
    // Called before any structural change, so an editor or a drag ends first.
    std::function<void()> OnEndInteraction;
    TOXVNotifyEvent OnSelectObject;
    TOXVNotifyEvent OnVectorialChanged;
    TOXVNewObject OnNewObject;
    TOXVMeasureHintEvent OnMeasureHint;
    TOXVDragLenEndEvent OnDragLenEnd;

    // ---- objects -------------------------------------------------------------------------
    int AddNewObject();
    int AddVObject(const TOXVObject& obj);
    // As AddVObject, with a bitmap object's own bitmap (entered in the table).
    int AddVObject(const TOXVObject& obj, const TBitmap* bitmap);
    void RemoveObject(int h);
    void RemoveAllObjects();
    // Live objects (handles with an object).
    int ObjectsCount() const { return int(zorder_.size()); }
    // One past the highest handle in use.
    int HandleLimit() const { return int(objs_.size()); }
    bool IsObject(int h) const;
    // The record of a handle (−1 template, −2 last added). Callers pass live handles.
    const TOXVObject& Obj(int h) const;
    // Replaces the whole record (bitmap references follow), then Update.
    void SetObj(int h, const TOXVObject& obj);

    TOXVObjectKind GetObjKind(int h) const { return Obj(h).Kind; }
    void SetObjKind(int h, TOXVObjectKind k);
    TColor GetObjPenColor(int h) const { return Obj(h).PenColor; }
    void SetObjPenColor(int h, TColor c);
    TPenStyle GetObjPenStyle(int h) const;
    void SetObjPenStyle(int h, TPenStyle s);
    int GetObjPenWidth(int h) const { return Obj(h).PenWidth; }
    void SetObjPenWidth(int h, int w);
    TColor GetObjBrushColor(int h) const { return Obj(h).BrushColor; }
    void SetObjBrushColor(int h, TColor c);
    TBrushStyle GetObjBrushStyle(int h) const;
    void SetObjBrushStyle(int h, TBrushStyle s);
    TOXVStyle GetObjStyle(int h) const { return Obj(h).Style; }
    void SetObjStyle(int h, TOXVStyle s);
    TRect GetObjRect(int h) const;
    void SetObjRect(int h, const TRect& r);
    int GetObjLeft(int h) const { return Obj(h).x1; }
    void SetObjLeft(int h, int v);
    int GetObjTop(int h) const { return Obj(h).y1; }
    void SetObjTop(int h, int v);
    int GetObjWidth(int h) const { return Obj(h).x2 - Obj(h).x1 + 1; }
    void SetObjWidth(int h, int v);
    int GetObjHeight(int h) const { return Obj(h).y2 - Obj(h).y1 + 1; }
    void SetObjHeight(int h, int v);
    int GetObjID(int h) const { return Obj(h).ID; }
    void SetObjID(int h, int id);
    std::string GetObjName(int h) const { return Obj(h).Name; }
    void SetObjName(int h, const std::string& s);
    std::string GetObjText(int h) const { return Obj(h).Text; }
    void SetObjText(int h, const std::string& s);
    TOXShape GetObjBeginShape(int h) const { return Obj(h).BeginShape; }
    void SetObjBeginShape(int h, TOXShape s);
    TOXShape GetObjEndShape(int h) const { return Obj(h).EndShape; }
    void SetObjEndShape(int h, TOXShape s);
    int GetObjShapeWidth(int h) const { return Obj(h).ShapeWidth; }
    void SetObjShapeWidth(int h, int v);
    int GetObjShapeHeight(int h) const { return Obj(h).ShapeHeight; }
    void SetObjShapeHeight(int h, int v);
    TOXUnits GetObjRulerUnit(int h) const { return Obj(h).RulerUnit; }
    void SetObjRulerUnit(int h, TOXUnits u);
    TOXVRulerType GetObjRulerType(int h) const { return Obj(h).RulerType; }
    void SetObjRulerType(int h, TOXVRulerType t);
    TOXVTextAlign GetObjTextAlign(int h) const { return Obj(h).TextAlign; }
    void SetObjTextAlign(int h, TOXVTextAlign a);
    double GetObjStartAngle(int h) const { return Obj(h).StartAngle; }
    void SetObjStartAngle(int h, double a);
    double GetObjEndAngle(int h) const { return Obj(h).EndAngle; }
    void SetObjEndAngle(int h, double a);
    // The logical-font record (the template's font when the object has none).
    TOXLogFont GetObjFont(int h) const;
    void SetObjFont(int h, const TOXLogFont& f);
    // A host font copied into the object's record.
    void SetObjFont(int h, const TFont& f);
    std::string GetObjFontName(int h) const { return GetObjFont(h).Face(); }
    void SetObjFontName(int h, const std::string& face);
    int GetObjFontHeight(int h) const { return GetObjFont(h).Height; }
    void SetObjFontHeight(int h, int v);
    TOXFontStyles GetObjFontStyles(int h) const { return OXLogFontStyles(GetObjFont(h)); }
    void SetObjFontStyles(int h, TOXFontStyles s);
    // Tenths of a degree.
    int GetObjFontAngle(int h) const { return GetObjFont(h).Escapement; }
    void SetObjFontAngle(int h, int tenths);
    // The object's bitmap (null when none).
    const TBitmap* GetObjBitmap(int h) const;
    int GetObjBitmapIndex(int h) const { return Obj(h).Bitmap; }
    // A copy of `bmp` entered in the table (shared with an equal one when
    // ShareBitmaps is on); null drops the reference.
    void SetObjBitmap(int h, const TBitmap* bmp);
    // A table entry by index (−1 drops the reference); an index without a bitmap is ignored.
    void SetObjBitmapIndex(int h, int index);
    // The error icon drawn into a size × size 24-bit bitmap.
    void SetObjBitmapIcon(int h, int size);

    int GetObjFromName(const std::string& name) const;
    int GetObjFromID(int id) const;
    int GetObjPos(int h) const;
    const std::vector<int>& ZOrder() const { return zorder_; }
    void SetObjFrontOf(int h, int other);
    void SetObjBackTo(int h, int other);

    // ---- selection -----------------------------------------------------------------------
    void AddSelObject(int h);
    bool IsSelObject(int h) const;
    void UnSelObject(int h);
    void UnSelAllObjects();
    void SelAllObjects();
    // Selects h, or every object when h < 0, whose ordered rectangle lies
    // wholly inside `r` (edges included); no events.
    void SelInRect(int h, const TRect& r);
    // h becomes the only selected object (one OnSelectObject).
    void SelectOnly(int h);
    // The objects wholly inside `r` become the selection (one OnSelectObject).
    void SelectInRect(const TRect& r);
    int SelObjectsCount() const { return int(sel_.size()); }
    int GetSelObjects(int i) const { return sel_[i]; }
    const std::vector<int>& Selected() const { return sel_; }

    // ---- geometry and picking --------------------------------------------------------
    // The nearest selectable object whose rectangle meets `visible` (bitmap
    // pixels, edges included), or −1; objects without geometry are skipped;
    // among equal distances the topmost wins. With a maximum pick distance
    // d ≥ 0, nothing beyond d × inverseZoom.
    int FindNearObj(int x, int y, double& distance, const TRect& visible, double inverseZoom) const;
    // Distance from (x, y) to the object's outline (0 inside a filled box,
    // a bitmap or a text); −1 for objects without geometry.
    double CalcDistPtObj(int h, int x, int y) const;
    int MaxPickDistance = -1;
    void TraslateObject(int h, int dx, int dy);
    void ChangeObjectCoor(int h, int dx1, int dy1, int dx2, int dy2);
    TRect GetObjectsExtents() const;

    // ---- copies ------------------------------------------------------------------------------
    void CopyObjectTo(int h, TOXVectLayer& dest) const;
    void CopyAllObjectsTo(TOXVectLayer& dest) const;
    void CopySelectedObjectsTo(TOXVectLayer& dest) const;
    // Replaces the objects with copies of `src`'s and takes its Scale.
    void Assign(const TOXVectLayer& src);

    // ---- bitmap table ------------------------------------------------------------------------
    const std::vector<TOXVBitmapEntry>& Bitmaps() const { return bitmaps_; }
    // Enters a bitmap (sharing an equal one when ShareBitmaps is on) with one
    // reference; returns its index.
    int AddBitmapRef(const TBitmap& bmp);
    void AddBitmapRef(int index);
    void ReleaseBitmapRef(int index);
    // Drops empty entries and renumbers every reference.
    void PackBitmaps();
    bool ShareBitmaps = true;
    // The filter stretched bitmap objects are resampled with (a TResampleFilter, 0 none).
    int BitmapResampleFilter = 0;

    // ---- units and measuring ---------------------------------------------------------------
    TOXUnits GetMUnit() const { return munit_; }
    void SetMUnit(TOXUnits u);
    double GetScale() const { return scale_; }
    void SetScale(double s);
    void SetDPI(int dpix, int dpiy);
    int DPIX() const { return dpix_; }
    int DPIY() const { return dpiy_; }
    // The unit coefficients (unit per pixel × Scale) of MUnit, or of `u`.
    double CoefX() const { return cx_; }
    double CoefY() const { return cy_; }
    double UnitCoefX(TOXUnits u) const;
    double UnitCoefY(TOXUnits u) const;
    int FloatDigits = 2;
    int FloatPrecision = 15;
    bool ZoomObjectsWidth = true;
    bool GetAllObjectsHidden() const { return hidden_; }
    void SetAllObjectsHidden(bool b);

    // Length, area and centroid of a polygon list (bitmap coordinates,
    // pieces separated), in MUnit. `open` is the pointer point added to the
    // length of a polygon still being drawn.
    double GetSelectionLen(const TOXSelection& sel, const TPoint* open = nullptr) const;
    double GetSelectionArea(const TOXSelection& sel) const;
    static TPoint GetSelectionCentroid(const TOXSelection& sel);
    // Calibration: a length of `pixels` measures `value` in MUnit. Nothing
    // for zero pixels or a zero unit coefficient.
    void SetScaleFromPixels(double pixels, double value);
    void SetScaleFromSelectionLen(const TOXSelection& sel, double value);
    // "      value unit" (and "²" for areas), passed through OnMeasureHint.
    std::string MeasureText(double value, bool area) const;

    // Wholesale replacement used by loads: objects (in z-order, already
    // checked), bitmap table and Scale. The template keeps its bitmap.
    void ReplaceContent(std::vector<TOXVObject> objects, std::vector<std::shared_ptr<TBitmap>> bitmaps, double scale);

    void Update();
    void VectorialChanged();
    void SelectObjectChanged();

private:
    TOXVObject& Ref(int h);
    int Resolve(int h) const;
    void Changed(int h);
    void RecomputeCoefs();
    int AddNoUpdate(const TOXVObject& obj);

    std::vector<std::optional<TOXVObject>> objs_;
    TOXVObject template_;
    int last_ = -1;
    std::vector<int> zorder_;
    std::vector<int> sel_;
    std::vector<TOXVBitmapEntry> bitmaps_;
    TOXUnits munit_ = oxuPIXELS;
    double scale_ = 1.0;
    int dpix_ = 96, dpiy_ = 96;
    double cx_ = 1, cy_ = 1;
    bool hidden_ = false;
};

// The visible bitmap rectangle of a view at origin (viewX, viewY) showing
// shownW × shownH zoomed pixels (edges included).
TRect OXVisibleBitmapRect(int viewX, int viewY, int shownW, int shownH, double inverseZoom);
// The error icon: a red disc with a white cross, size × size, 24 bits.
TBitmap OXErrorIcon(int size);
// Two bitmaps hold the same pixels (size, format, palette, rows).
bool OXSameBitmap(const TBitmap& a, const TBitmap& b);

}  // namespace ornel
ORNEL_PUBLIC_END
