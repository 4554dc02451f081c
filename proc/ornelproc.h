// TOrnelProc: the non-visual processing component. Attached to a bare
// bitmap, an image control or a view, it finds the target of each operation
// (whole image, selection rectangle or selection polygons), keeps one level
// of undo, runs the free processing routine on the pixels and tells the
// image's owner to repaint.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "../core/oxcore.h"
#include "../core/oxmsg.h"
#include "../core/oxattach.h"
#include "../core/oxview.h"
#include "../host/bitmap.h"
#include "../host/component.h"
#include "../host/image.h"
#include "oxcolorops.h"
#include "oxfft.h"
#include "oxfilters.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

enum TPRPreviewsParamsItems : unsigned { prppDefaultLockPreview = 1 };
using TPRPreviewsParams = unsigned;

class TOrnelProc : public TOXImageClient {
public:
    explicit TOrnelProc(TComponent* owner = nullptr);
    ~TOrnelProc() override;

    // ---- settings -------------------------------------------------------------
    bool GetAutoUndo() const { return autoUndo_; }
    void SetAutoUndo(bool v) { autoUndo_ = v; }
    TMsgLanguage GetMsgLanguage() const { return msgLanguage_; }
    void SetMsgLanguage(TMsgLanguage l) { msgLanguage_ = l; }
    TPRPreviewsParams GetPreviewsParams() const { return previewsParams_; }
    void SetPreviewsParams(TPRPreviewsParams p) { previewsParams_ = p; }
    TOXProgressEvent OnProgress;

    // ---- undo -----------------------------------------------------------------
    virtual void SaveUndo();
    virtual void Undo();
    void ClearUndo();
    bool CanUndo() const { return undo_.Width() > 1 || undo_.Height() > 1; }
    const TBitmap& UndoBitmap() const { return undo_; }

    // ---- selection ----------------------------------------------------------
    void Select(int x1, int y1, int x2, int y2, TOXSelOp op = oxspSet);
    void SelectAll();
    int SelX1();
    int SelY1();
    int SelX2();
    int SelY2();

    // The target of an operation: rectangle (half open, ordered, clipped to
    // the image), the polygon list in bitmap coordinates, the view's mask,
    // and whether a selection exists (without one the rectangle is the image).
    struct Target {
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        std::vector<TPoint> polygons;
        const TOXMask* mask = nullptr;
        bool selected = false;
        bool Empty() const { return x2 <= x1 || y2 <= y1; }
        // True when the polygons do not restrict the rectangle.
        bool RectOnly() const;
    };
    Target QueryTarget();

    // Runs `routine` on the target with the frame every selection-limited
    // operation follows: checks, undo point (saved even when the parameters
    // change nothing), rectangle in place or a copy written back through the
    // polygons, repaint. Formats: 24-bit, plus 1-bit when `allow1bit`.
    using TRoutine = std::function<void(TBitmap&, int x1, int y1, int x2, int y2)>;
    bool ApplyRoutine(const TRoutine& routine, bool allow1bit = false);

    // Tells the image's owner to repaint: the view's Update and ImageChange,
    // else the bitmap's own change notification.
    void Update();

    // ---- colour operations (24-bit, limited to the selection) ---------------------------
    // Contrast uses the means of the whole image; refused for images of at most 1 × 1.
    void Contrast(int value);
    void IntensityRGBall(int r, int g, int b);
    void HSVvar(int oHue, int oSat, int oVal);
    void HSLvar(double oHue, double oSat, double oLum);
    void ConvertToGray();
    // 24- and 1-bit images.
    void Negative();
    void Threshold(TRGB downLimit, TRGB upLimit, TRGB downVal, TRGB upVal);
    void CastColorRange(TRGB beginColor, TRGB endColor, TRGB castColor);
    // percentage: weight of the current image, 0..100.
    void Merge(const TBitmap& bitmap, int percentage);
    void HistAutoEqualize();
    void HistEqualize(TRGB loColor, TRGB hiColor);
    // Statistics of the selection rectangle (polygons ignored); no undo, no repaint.
    bool GetHistogram(std::array<THistogramItem, 256>& hist);
    int CalcImageNumColors();
    // New grey images of one channel (null without a 24-bit target); the caller owns them.
    std::unique_ptr<TBitmap> GetRGBChannel(int channel);
    std::unique_ptr<TBitmap> GetHSVChannel(int channel);
    void GetRGBChannelAll(TBitmap& r, TBitmap& g, TBitmap& b);
    void GetHSVChannelAll(TBitmap& h, TBitmap& s, TBitmap& v);

    // ---- geometry (whole image) ------------------------------------------------------
    void Flip(int dir);
    // Degrees, positive counter-clockwise; the uncovered corners take Background.
    void Rotate(int angle, bool antialias);
    // Changes the canvas size without scaling.
    void ImageResize(int newWidth, int newHeight);
    // Rescales; a negative side keeps the aspect ratio. 1-bit images and rfNone
    // use the unfiltered stretch.
    void Resample(int newWidth, int newHeight, int filter);

    // ---- convolution, morphology and effects (24-bit, limited to the selection) ----------
    void ApplyFilter(const TGraphFilter& filter);
    void ApplyFilterPreset(TOXFilterPresets preset);
    // Window (2·size + 1)²; the undo point is saved before other formats are refused.
    void Maximum(int size);
    void Minimum(int size);
    void Opening(int size);
    void Closing(int size);
    // A polygon selection limits the effects to its polygons (the routine
    // runs on the copy of their bounding rectangle, in its coordinates); a
    // rectangle limits the bump mapping only; lens and wave then take the
    // whole image.
    void BumpMapping(int lightX, int lightY, int lightWidth, int lightHeight, int mix, TRGB lightColor);
    void Lens(int x, int y, int width, int height, double refraction);
    void Wave(int amplitude, int waveLength, int phase, bool reflective);

    // ---- Fourier transform (whole image, no undo) ------------------------------------
    // The transform of the target (null unless it is 24-bit); width and height
    // both negative use the target as it is, else it is first stretched to
    // that size (one negative side keeps the aspect). The caller owns it.
    std::unique_ptr<TOXFtImage> FTCreateImage(TOXFtImageType imageType, int width = -1, int height = -1);
    // The inverse transform, or the spectrum, into the target.
    void FTConvertFrom(const TOXFtImage& ft);
    void FTDisplayFrom(const TOXFtImage& ft);

    // ---- colour reduction (whole image) -------------------------------------------
    // Reduces a 24-bit image to `ncolors` colours (it stays 24-bit); 2 or
    // fewer colours make it 1-bit by ordered dithering.
    void ConvertTo(int ncolors);
    // As ConvertTo, also returning the palette (black and white for 1-bit).
    void ConvertToPalette(int ncolors, std::vector<TRGB>& palette);
    // The palette of `maxColors` entries a quantizer builds; the image is unchanged.
    void CalcImagePalette(std::vector<TRGB>& palette, int maxColors);
    void ConvertToBWOrdered();
    // threshold −1: the grey of the mean colour.
    void ConvertToBWThreshold(int threshold);
    void ConvertTo24Bit();

    // ---- clipboard (packed DIB) ---------------------------------------------
    void CopyToClipboard();
    void SelCopyToClip();
    void SelCutToClip();
    void Clear();
    void ClearSel();
    void CropSel();
    bool PasteFromClipboard();
    bool PointPasteFromClip(int x, int y);
    bool SelPasteFromClipStretch();

    // ---- hidden data in the low bits of a 24-bit image -------------------------
    // Bytes of data the image can carry (0 for other formats or tiny images).
    int GetHiddenDataSpace();
    // Writes the 8-byte header and the data; returns len, or −1 (nothing
    // written) when the data do not fit or there is no 24-bit target.
    int WriteHiddenData(const void* data, int len);
    // Returns the length in the header (0 when the header is implausible or
    // there is no data) and stores up to maxLen data bytes into buffer.
    int ReadHiddenData(void* buffer, int maxLen);
    int WriteHiddenText(const std::string& text);
    std::string ReadHiddenText();

private:
    // How an operation uses the selection.
    enum TSelectionUse {
        suRectOrPolygons,  // the rectangle in place, polygons through a copy
        suPolygons,        // polygons (any shape) through a copy, else the rectangle
        suPolygonsOrWhole  // polygons through a copy, else the whole image
    };
    bool ApplyFrame(const TRoutine& routine, bool allow1bit, bool undoAnyFormat, TSelectionUse use);
    void FillTarget(const Target& t, TColor color);
    TProgressRec MakeProgress();

    TBitmap undo_;
    int selX1_ = -1, selY1_ = -1, selX2_ = -1, selY2_ = -1;
    bool autoUndo_ = true;
    TMsgLanguage msgLanguage_ = msSystem;
    TPRPreviewsParams previewsParams_ = 0;
    std::atomic<bool> abort_{false};
};

}  // namespace ornel
ORNEL_PUBLIC_END
