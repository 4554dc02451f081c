// TOrnelMView: the thumbnail grid as a Qt widget. The grid itself (records,
// lending, layout, seeks, playing, painting) is TOXMView, which it derives
// from; this class gives it a client, scroll bars, focus, the mouse and
// the keyboard, and a timer for playing. Files named by SetImageFileName are
// decoded on worker threads and the cells fill in as they arrive.
#pragma once

#include <QAbstractScrollArea>
#include <memory>

#include "../../io/oxmview.h"
#include "../view/ornelview.h"
#include "../../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

class TOrnelMView : public QAbstractScrollArea, public TOXMView {
public:
    explicit TOrnelMView(QWidget* parent = nullptr);
    ~TOrnelMView() override;

    TOXScrollBars GetScrollBars() const;
    void SetScrollBars(TOXScrollBars s);
    bool GetScrollBarsAlwaysVisible() const;
    void SetScrollBarsAlwaysVisible(bool v);

    // ---- platform hooks -------------------------------------------------------------------
    int ClientWidth() const override;
    int ClientHeight() const override;
    bool HasFocus() const override;
    void InvalidateClient() override;
    void InvalidateRect(const TRect& r) override;
    void ScrollBarsChanged(int hMax, int vMax, int hPos, int vPos) override;
    void ScheduleFrame(int ms) override;
    void CancelFrame() override;
    void PaintNow() override;

    QSize sizeHint() const override { return QSize(180, 90); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace ornel
ORNEL_PUBLIC_END
