// TOrnelMIO: reads every frame of a GIF, every page of a TIFF, every image
// of an icon or cursor file and every frame of an AVI video into a thumbnail
// grid, and writes the grid's images as a multi-frame GIF, a multi-page TIFF
// or an AVI video. It keeps one parameter record per image of the grid, in
// step with the grid's insertions, deletions and moves, so each image
// carries the parameters it was read with and will be written with: record
// i names frame or page i (TIFF_ImageIndex = GIF_ImageIndex = i).
//
// A file is walked once: the frame table of the format says where each
// image starts, and every image is read from there.
//
// Aborting is cleared at the start of every operation and set when it fails
// or is stopped (AbortReason says why); nothing is thrown. Saves to a file
// write a temporary file beside it and rename it over the target only when
// every image was written, so a failed or stopped save leaves the old file.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "../core/oxcore.h"
#include "../core/oxmsg.h"
#include "../host/component.h"
#include "../host/stream.h"
#include "../params/ioparams.h"
#include "ornelio.h"
#include "oxmview.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// How AVI frames are written: uncompressed rows, or Motion JPEG at AviQuality.
enum TOXAviCompression { oxacUncompressed, oxacMJPEG };

class TOrnelMIO : public TComponent {
public:
    explicit TOrnelMIO(TComponent* owner = nullptr);
    ~TOrnelMIO() override;
    TOrnelMIO(const TOrnelMIO&) = delete;
    TOrnelMIO& operator=(const TOrnelMIO&) = delete;

    TOXMView* GetAttachedMView() const { return view_; }
    // Attaching gives every image already in the grid a default record.
    void SetAttachedMView(TOXMView* view);

    TOXProgressEvent OnProgress;
    TMsgLanguage MsgLanguage = msSystem;
    TIOPreviewsParams PreviewsParams = 0;
    // AVI writing (in place of the platform's compression dialog).
    TOXAviCompression AviCompression = oxacUncompressed;
    int AviQuality = 90;

    // The record of image `index` (null past the end) and their number.
    TIOParamsVals* Params(int index) const;
    int ParamsCount() const { return int(records_.size()); }

    std::atomic<bool> Aborting{false};
    const std::string& AbortReason() const { return abortReason_; }
    // What the last operation could not keep, one sentence each.
    const std::vector<std::string>& Warnings() const { return warnings_; }

    // By the lower-case extension: .gif, .tif/.tiff, .ico, .cur, .avi; any
    // other sets Aborting.
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName);

    void LoadFromFileGif(const std::string& fileName);
    void LoadFromFileTIFF(const std::string& fileName);
    void LoadFromFileICO(const std::string& fileName);
    void LoadFromFileCUR(const std::string& fileName);
    void LoadFromStreamGif(TStream& stream);
    void LoadFromStreamTIFF(TStream& stream);
    void LoadFromStreamICO(TStream& stream);
    void LoadFromStreamCUR(TStream& stream);
    void SaveToFileGif(const std::string& fileName);
    void SaveToFileTIFF(const std::string& fileName);
    void SaveToStreamGif(TStream& stream);
    void SaveToStreamTIFF(TStream& stream);
    void LoadFromFileAVI(const std::string& fileName);
    void SaveToFileAVI(const std::string& fileName);
    void LoadFromStreamAVI(TStream& stream, const std::string& fileName = "");
    void SaveToStreamAVI(TStream& stream);

    // Multi-page scanning into the grid and the source dialog: false with a
    // reason until a scanner source is available.
    bool Acquire();
    bool SelectAcquireSource();
    // The save-parameter dialog for image Index: false (nothing shown) until
    // the dialogs are available to the non-visual layer.
    bool DoPreviews(int index, unsigned pages);

    // Asks the grid to update and to signal an image change.
    void Update();
    // The synchronisation steps (run by the grid's notices).
    void InsertIOParam(int index);
    void RemoveIOParam(int index);
    void MoveIOParam(int from, int to);
    void OnBitmapChange(TObject* sender, bool destroying);

private:
    void Begin();
    void Fail(const std::string& reason);
    void Renumber();
    void Detach();
    void LoadFile(const std::string& fileName, TIOFileType fileType);
    void LoadFrames(TStream& stream, TIOFileType fileType, const std::string& fileName);
    void SaveFrames(TStream& stream, TIOFileType fileType);
    void SaveFile(const std::string& fileName, TIOFileType fileType);
    bool Report(int done, int total);
    TProgressRec MakeProgress();

    TOXMView* view_ = nullptr;
    int callbackKey_ = 0;
    std::vector<std::unique_ptr<TIOParamsVals>> records_;
    std::string abortReason_;
    std::vector<std::string> warnings_;
};

}  // namespace ornel
ORNEL_PUBLIC_END
