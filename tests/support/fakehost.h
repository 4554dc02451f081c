// A view's state as a plain object for driving the Qt-free tools
// (core/oxviewtool.h and the vector layer's tool) without a widget.
#pragma once

#include <vector>

#include "core/oxviewtool.h"

namespace ornel::test {

// The view's state as a plain object: a client of cw × ch over a bw × bh
// bitmap (zoom 100, origin 0, not centred) unless changed.
struct FakeHost : TOXToolHost {
    // The bitmap, client and frame sizes go to the geometry before Settle so that the computed
    // source uses them. The selection and the 1-bit mask are sized to the bitmap.
    FakeHost(int cw, int ch, int bw, int bh) {
        bmp.Allocate(bw, bh, pf24bit);
        geo.SetBitmapSize(bw, bh);
        geo.SetClientSize(cw, ch);
        geo.SetFrameSize(cw, ch);
        Settle();
        sel.SetBitmapSize(bw, bh);
        mask.AllocateBits(bw, bh, 1);
    }
    // Every geometry change below (Zoom, SetViewXY, ZoomAt) ends here, so tools always query a
    // recomputed mapping.
    void Settle() {
        geo.Recompute();
        geo.ComputeSource();
    }
    void Zoom(double z) {
        geo.SetZoomValue(z);
        Settle();
    }

    const TOXViewGeometry& Geometry() const override { return geo; }
    const TBitmap& Bitmap() const override { return bmp; }
    TOXSelection& Selection() override { return sel; }
    const TOXMask& Mask() const override { return mask; }
    TOXSelectionOptions SelectionOptions() const override { return options; }
    bool SelectionVisible() const override { return visible; }
    TColor SelectionColor1() const override { return 0x000000; }
    TColor SelectionColor2() const override { return 0xFFFFFF; }
    int MagicWandTolerance() const override { return 15; }
    bool MagicWandDilation() const override { return false; }
    const TOXViewTool* ActiveTool() const override { return tool; }
    // Any call makes the selection visible. `exists` turns true on the first call passing true and
    // stays true until DeSelect.
    void ShowSelection(bool e) override {
        visible = true;
        exists = exists || e;
    }
    // The mask is refilled from the selection, and the counter lets tests assert how many
    // selections ended.
    void EndSelect() override {
        sel.FillMask(mask);
        ++endSelects;
    }
    // After clearing, EndSelect refills the mask from the empty selection and counts as one end of
    // selection. The active tool, if any, is then told.
    void DeSelect() override {
        exists = visible = false;
        sel.Clear();
        EndSelect();
        if (tool) tool->SelectionCleared();
    }
    void SetViewXY(std::int64_t x, std::int64_t y) override {
        geo.SetViewXY(x, y);
        Settle();
    }
    // The requested point is only recorded; the zoom itself keeps the view centre, not that point.
    void ZoomAt(int x, int y, double z) override {
        zoomAt.push_back({x, y});
        geo.ZoomKeepingCentre(z);
        Settle();
    }
    // Counted, then handled as a deselection, so tests see it through `zoomSelections`,
    // `endSelects` and the cleared flags.
    void ZoomSelection() override {
        ++zoomSelections;
        DeSelect();
    }
    // These callbacks only record; tests read the counters and the busy history afterwards.
    void Repaint() override { ++repaints; }
    void SetBusy(bool b) override { busy.push_back(b); }
    void SelectionChanging() override { ++changing; }
    void SelectionChange() override { ++changed; }

    // Drives `t` as the view does: a press, left-button moves, a release.
    void Drag(TOXViewTool& t, std::vector<TPoint> path, TOXShiftState shift = 0) {
        // The tool becomes active first so that ActiveTool and DeSelect see it. A path {a, b}
        // gives: press at a, moves at a and b with oxssLeft added, release at b.
        tool = &t;
        t.Press(*this, Ev(path.front(), shift, oxmbLeft));
        for (const TPoint& p : path) t.Move(*this, Ev(p, shift | oxssLeft, oxmbNone));
        t.Release(*this, Ev(path.back(), shift, oxmbLeft));
    }
    // A press and a release at the same point with the same button, and no move between them.
    void Click(TOXViewTool& t, TPoint p, TOXShiftState shift = 0, TOXMouseButton b = oxmbLeft) {
        tool = &t;
        t.Press(*this, Ev(p, shift, b));
        t.Release(*this, Ev(p, shift, b));
    }
    // Client points become tool events through the current geometry, so a zoom or scroll changes
    // what a tool receives.
    TOXToolEvent Ev(TPoint p, TOXShiftState shift, TOXMouseButton b) const { return OXToolEvent(geo, p, shift, b); }

    TBitmap bmp;
    TOXViewGeometry geo;
    TOXSelection sel;
    TOXMask mask;
    TOXSelectionOptions options = oxsoAnimated | oxsoSizeable | oxsoMoveable;
    bool exists = false, visible = false;
    TOXViewTool* tool = nullptr;
    int endSelects = 0, repaints = 0, changing = 0, changed = 0, zoomSelections = 0;
    std::vector<TPoint> zoomAt;
    std::vector<bool> busy;
};


}  // namespace ornel::test
