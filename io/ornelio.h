// TOrnelIO: the non-visual component through which an application reads and
// writes images. It is attached to one target (a view, an image control or a
// bare bitmap), owns one parameter record, chooses a codec by extension, by
// format code or by content, runs it with a progress record wired to its
// OnProgress event and Aborting flag, and updates the target afterwards.
//
// Aborting is the contract: it is cleared at the start of every load and
// save, and is true afterwards when the operation failed or was stopped;
// AbortReason then says why in a sentence a caller can show. Saves to a file
// never destroy the file they replace: the image is written beside it and
// renamed over it only on success.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../core/oxcore.h"
#include "../core/oxmsg.h"
#include "../core/oxattach.h"
#include "../core/oxview.h"
#include "../host/bitmap.h"
#include "../host/canvas.h"
#include "../host/component.h"
#include "../host/image.h"
#include "../host/stream.h"
#include "../params/ioparams.h"
#include "oxprint.h"
#include "../host/safewrite.h"
#include "../host/mainthread.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

enum TIOPreviewsParamsItems : unsigned { ioppDefaultLockPreview = 1 };
using TIOPreviewsParams = unsigned;

struct TOXFormatDescriptor;
struct TOXFrameCache;
struct TOXReadRequest;

class TOrnelIO : public TOXImageClient, public TIOParamsOwner {
    bool streamHeaders_ = false;
    TMsgLanguage msgLanguage_ = msSystem;
    TIOPreviewsParams previewsParams_ = 0;
    std::string abortReason_;
    std::vector<std::string> warnings_;

public:
    explicit TOrnelIO(TComponent* owner = nullptr);
    ~TOrnelIO() override;

    TIOParamsVals Params;
    // True after a load or save that failed or was stopped. Safe to set from
    // another thread (a running codec stops at its next progress step).
    std::atomic<bool> Aborting{false};
    const std::string& AbortReason() const { return abortReason_; }
    // What the last successful load or save could not keep (16-bit samples
    // reduced to 8 bits, an alpha channel dropped), one sentence each;
    // cleared at the start of every load and save.
    const std::vector<std::string>& Warnings() const { return warnings_; }

    TOXProgressEvent OnProgress;

    // The bitmap every operation works on (null without a target).
    TBitmap* GetBitmap() const { return target_; }

    bool GetStreamHeaders() const { return streamHeaders_; }
    void SetStreamHeaders(bool v) { streamHeaders_ = v; }
    TMsgLanguage GetMsgLanguage() const { return msgLanguage_; }
    void SetMsgLanguage(TMsgLanguage l) { msgLanguage_ = l; }
    TIOPreviewsParams GetPreviewsParams() const { return previewsParams_; }
    void SetPreviewsParams(TIOPreviewsParams p) { previewsParams_ = p; }

    // ---- loads and saves --------------------------------------------------------
    // By extension (compared in lower case); unknown extensions go to the registry.
    virtual void LoadFromFile(const std::string& name);
    virtual void SaveToFile(const std::string& name);
    // The image the loads read from a multi-image file or stream (page,
    // frame or icon, from 0), whatever the record's index fields say; −1
    // (the default) reads the one the format's field names (TIFF_ImageIndex,
    // GIF_ImageIndex, ICO_ImageIndex, CUR_ImageIndex). A format of one image
    // reads its image. A file's frame table (where each image starts) is kept
    // while the file stays the same, so reading the images of one file in
    // turn goes straight to each image instead of walking to it.
    int GetReadIndex() const { return readIndex_; }
    void SetReadIndex(int index) { readIndex_ = index < 0 ? -1 : index; }
    // By format code.
    virtual void LoadFromFileFormat(const std::string& name, TIOFileType fileType);
    virtual void LoadFromStreamFormat(TStream& stream, TIOFileType fileType);
    virtual void SaveToStream(TStream& stream, TIOFileType fileType);
    virtual void SaveToFileFormat(const std::string& name, TIOFileType fileType);
    // By content.
    virtual void LoadFromStream(TStream& stream);
    // Draws a Windows metafile or enhanced metafile into a new 24-bit
    // bitmap: 0 for either side does nothing; a negative side follows the
    // other by the picture's proportions (both negative: its own size); the
    // larger side is limited to 2800 pixels; the bitmap is one pixel smaller
    // than that size each way and starts cleared with Background.
    void ImportMetafile(const std::string& name, int width, int height);
    // Fill Params only (the image is untouched); FileType becomes 0 when the
    // file cannot be read.
    virtual void ParamsFromFile(const std::string& name);
    virtual void ParamsFromFileFormat(const std::string& name, TIOFileType fileType);
    virtual void ParamsFromStream(TStream& stream);
    virtual void ParamsFromStreamFormat(TStream& stream, TIOFileType fileType);

    // Per-format shortcuts of the formats whose codecs are built in.
    void LoadFromFileBMP(const std::string& name) { LoadFromFileFormat(name, ioBMP); }
    void LoadFromStreamBMP(TStream& s) { LoadFromStreamFormat(s, ioBMP); }
    void SaveToFileBMP(const std::string& name) { SaveToFileFormat(name, ioBMP); }
    void SaveToStreamBMP(TStream& s) { SaveToStream(s, ioBMP); }
    void LoadFromFileICO(const std::string& name) { LoadFromFileFormat(name, ioICO); }
    void LoadFromStreamICO(TStream& s) { LoadFromStreamFormat(s, ioICO); }
    void LoadFromFileCUR(const std::string& name) { LoadFromFileFormat(name, ioCUR); }
    void LoadFromStreamCUR(TStream& s) { LoadFromStreamFormat(s, ioCUR); }
    void LoadFromFilePXM(const std::string& name) { LoadFromFileFormat(name, ioPXM); }
    void LoadFromStreamPXM(TStream& s) { LoadFromStreamFormat(s, ioPXM); }
    void SaveToFilePXM(const std::string& name) { SaveToFileFormat(name, ioPXM); }
    void SaveToStreamPXM(TStream& s) { SaveToStream(s, ioPXM); }

    void LoadFromFilePCX(const std::string& name) { LoadFromFileFormat(name, ioPCX); }
    void LoadFromStreamPCX(TStream& s) { LoadFromStreamFormat(s, ioPCX); }
    void SaveToFilePCX(const std::string& name) { SaveToFileFormat(name, ioPCX); }
    void SaveToStreamPCX(TStream& s) { SaveToStream(s, ioPCX); }
    void LoadFromFileTGA(const std::string& name) { LoadFromFileFormat(name, ioTGA); }
    void LoadFromStreamTGA(TStream& s) { LoadFromStreamFormat(s, ioTGA); }
    void SaveToFileTGA(const std::string& name) { SaveToFileFormat(name, ioTGA); }
    void SaveToStreamTGA(TStream& s) { SaveToStream(s, ioTGA); }
    void LoadFromFilePNG(const std::string& name) { LoadFromFileFormat(name, ioPNG); }
    void LoadFromStreamPNG(TStream& s) { LoadFromStreamFormat(s, ioPNG); }
    void SaveToFilePNG(const std::string& name) { SaveToFileFormat(name, ioPNG); }
    void SaveToStreamPNG(TStream& s) { SaveToStream(s, ioPNG); }
    void LoadFromFileJpeg(const std::string& name) { LoadFromFileFormat(name, ioJPEG); }
    void LoadFromStreamJpeg(TStream& s) { LoadFromStreamFormat(s, ioJPEG); }
    void SaveToFileJpeg(const std::string& name) { SaveToFileFormat(name, ioJPEG); }
    void SaveToStreamJpeg(TStream& s) { SaveToStream(s, ioJPEG); }

    // TIFF: InsertToFileTIFF adds the current image as page TIFF_ImageIndex
    // (past the last page: appended) to an existing file, which is replaced
    // only when the new one is complete; returns the new page count (0 with
    // Aborting set on failure).
    void LoadFromFileTIFF(const std::string& name) { LoadFromFileFormat(name, ioTIFF); }
    void LoadFromStreamTIFF(TStream& s) { LoadFromStreamFormat(s, ioTIFF); }
    void SaveToFileTIFF(const std::string& name) { SaveToFileFormat(name, ioTIFF); }
    void SaveToStreamTIFF(TStream& s) { SaveToStream(s, ioTIFF); }
    int InsertToFileTIFF(const std::string& name);

    // GIF: a load makes Background the frame's transparent colour when it has
    // one, else the file's background colour. InsertToFileGif widens
    // GIF_WinWidth/GIF_WinHeight to cover the image at GIF_XPos/GIF_YPos,
    // inserts it as frame GIF_ImageIndex, then makes the file loop with a
    // logical screen covering the old one and the new frame; the file is
    // replaced only when each step is complete. Returns the new frame count
    // (0 with Aborting set on failure).
    void LoadFromFileGif(const std::string& name);
    void LoadFromStreamGif(TStream& s);
    void SaveToFileGif(const std::string& name) { SaveToFileFormat(name, ioGIF); }
    void SaveToStreamGif(TStream& s) { SaveToStream(s, ioGIF); }
    int InsertToFileGif(const std::string& name);

    // Rewrites a JPEG file (or copies a JPEG stream) with the IPTC records of
    // Params.IPTC_Info, without re-encoding the image; the file is replaced
    // only when the new one is complete. Returns whether it succeeded.
    bool InjectJpegIPTC(const std::string& name);
    bool InjectJpegIPTCStream(TStream& source, TStream& destination);

    // ---- printing ----
    // All lengths in inches. The current image is drawn on `canvas`, whose
    // device has `dpiX × dpiY` dots per inch, at (x, y) with the size
    // width × height, through a temporary tiled copy (1 or 24 bits); a
    // 24-bit image is first mapped through the gamma table
    // 255 × (i / 255)^(1 / gamma) (a gamma of 1, ≤ 0 or not a number: no
    // correction). Sizes or resolutions that give no device pixel, and
    // values that are not finite, set Aborting with a reason.
    void PrintImagePosEx(TCanvas& canvas, double dpiX, double dpiY, double x, double y, double width, double height,
                         double gamma = 1);
    // The resolution comes from the canvas (TCanvas::DpiX, DpiY).
    void PrintImagePos(TCanvas& canvas, double x, double y, double width, double height, double gamma = 1);
    // On a page of pageWidth × pageHeight with the given margins: the free
    // area W × H, the size by `size` (oxsNORMAL: pixels over the image's
    // resolution, the attached view's or else Params', the system's where
    // that is 0; oxsFITTOPAGE: the size at the device resolution scaled by
    // min(W / w, H / h); oxsFITTOPAGESTRETCH: W × H; oxsSPECIFIEDSIZE:
    // specWidth × specHeight), placed by the two positions.
    void PrintImageEx(TCanvas& canvas, double dpiX, double dpiY, double pageWidth, double pageHeight,
                      double marginLeft, double marginTop, double marginRight, double marginBottom,
                      TOXVerticalPos verticalPos, TOXHorizontalPos horizontalPos, TOXSize size, double specWidth,
                      double specHeight, double gamma = 1);
    // The resolution and the page (the canvas's size over its resolution) come from the canvas.
    void PrintImage(TCanvas& canvas, double marginLeft, double marginTop, double marginRight, double marginBottom,
                    TOXVerticalPos verticalPos, TOXHorizontalPos horizontalPos, TOXSize size, double specWidth,
                    double specHeight, double gamma = 1);
    // A preview of the page `printer` would print, scaled to fit
    // (maxWidth − 5) × (maxHeight − 5): `bitmap` becomes a white 24-bit page
    // with the image printed on it and the margins outlined by a dashed,
    // inverting line.
    void PreviewPrintImage(TBitmap& bitmap, int maxWidth, int maxHeight, const TCanvas& printer, double marginLeft,
                           double marginTop, double marginRight, double marginBottom, TOXVerticalPos verticalPos,
                           TOXHorizontalPos horizontalPos, TOXSize size, double specWidth, double specHeight,
                           double gamma = 1);
    // Where PrintImageEx puts the image (inches); false, with Aborting and a
    // reason, when the page or the image gives nothing to print.
    bool PrintPlacement(double dpiX, double dpiY, double pageWidth, double pageHeight, double marginLeft,
                        double marginTop, double marginRight, double marginBottom, TOXVerticalPos verticalPos,
                        TOXHorizontalPos horizontalPos, TOXSize size, double specWidth, double specHeight,
                        TOXPrintPlacement& placement);

    // Fills the whole current bitmap with Background.
    void Clear();
    // Copies the parameters of another component or record.
    void AssignParams(const TOrnelIO& source) { Params.Assign(source.Params); }
    void AssignParams(const TIOParamsVals& source) { Params.Assign(source); }

    // TIOParamsOwner: where SetDefaultParams takes size and resolution from.
    bool HasImage() const override { return target_ && !target_->Empty(); }
    int GetImageWidth() const override { return target_ ? target_->Width() : 0; }
    int GetImageHeight() const override { return target_ ? target_->Height() : 0; }
    bool HasView() const override { return view_ != nullptr; }
    int GetDpiX() const override { return view_ ? view_->GetDpiX() : 0; }
    int GetDpiY() const override { return view_ ? view_->GetDpiY() : 0; }

private:
    friend class TOXIOThread;
    TProgressRec MakeProgress();
    void Fail(const std::string& reason);
    void Begin();
    void UpdateTarget();
    void ViewDpi();
    // Runs a reader on an open stream; `preview` fills Params only.
    void RunRead(TStream& stream, TIOFileType fileType, bool fromFile, bool preview, std::int64_t blockSize);
    void RunWrite(TStream& stream, TIOFileType fileType, bool toStream);
    bool ReadStreamHeader(TStream& stream, const TOXFormatDescriptor& d, TOXReadRequest& request,
                          std::int64_t& dataEnd);
    int lastReadWidth_ = -1, lastReadHeight_ = -1;
    int readIndex_ = -1;
    // The frame table of the file read last, with what identifies the file.
    std::shared_ptr<TOXFrameCache> frames_;
    void PrepareForSave();
    // The frame of the insert operations: an image must be there; afterwards
    // the warnings are kept and an abort becomes the component's failure.
    bool BeginInsert();
    bool InsertDone(const TProgressRec& rec, const char* failure);
};

// The format of the stream's content (0 when nothing matches); the stream
// position is left where it was. Application detectors are tried first.
TIOFileType FindStreamFormat(TStream& stream);
// The same for a file; with verifyExtension, 0 unless the file's extension
// belongs to the detected format. Any error gives 0.
TIOFileType FindFileFormat(const std::string& fileName, bool verifyExtension);

// GIF files: the number of frames (0 on any error); removes frame `index`
// in place and returns the number of frames kept (0 when the file is not a
// GIF, −1 when it was left untouched because its data end early or it
// could not be replaced); whether the file begins with a looping block
// (false on any error).
int EnumGifIm(const std::string& name);
// TIFF files: the number of pages (0 on any error); removes page `index` in
// place and returns the number of pages the file had (0 when it is not a
// TIFF, −1 when it was left untouched because it is damaged or could not be
// replaced).
int EnumTIFFIm(const std::string& name);
int DeleteTIFFIm(const std::string& name, int index);
int DeleteGifIm(const std::string& name, int index);
bool CheckAniGif(const std::string& name);

// TOXIOThread: loads a file in the background into a private component and
// bitmap, then hands the result to the owner's target in a step that runs
// on the main thread: the thread posts the hand-over, and the application
// (or the Qt layer) runs OXProcessMainThreadQueue() from its event loop.
class TOXIOThread {
public:
    TOXIOThread(TOrnelIO& owner, const std::string& fileName);
    // Stops the load (Aborting) and joins the thread; a hand-over still queued
    // is dropped, so the owner is never touched after this.
    ~TOXIOThread();
    TOXIOThread(const TOXIOThread&) = delete;
    TOXIOThread& operator=(const TOXIOThread&) = delete;

    void Start();
    // Asks the running codec to stop at its next progress step.
    void Terminate();
    // True once the load ended (successfully or not) and the hand-over ran or was dropped.
    bool Finished() const { return finished_.load(); }
    // Whether the private load was aborted (copied to the owner's Aborting at hand-over).
    bool Aborted() const { return aborted_.load(); }
    // Waits until the worker has ended (the hand-over may still be queued).
    void WaitFor();

private:
    void Execute();
    void HandOver();

    TOrnelIO& owner_;
    std::string fileName_;
    std::unique_ptr<TBitmap> bitmap_;
    std::unique_ptr<TOrnelIO> io_;
    std::thread thread_;
    std::atomic<bool> finished_{false};
    std::atomic<bool> aborted_{false};
    std::atomic<bool> terminated_{false};
    std::shared_ptr<std::atomic<bool>> alive_;
};

}  // namespace ornel
ORNEL_PUBLIC_END
