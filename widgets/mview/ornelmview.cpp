/*
 * Adapts the platform-neutral grid TOXMView to a Qt scroll area. TOXMView calls the overridden
 * hooks (client size, invalidation, ScrollBarsChanged, ScheduleFrame, PaintNow), and this class
 * answers them with the viewport, the two scroll bars and a single-shot timer. Qt events go the
 * other way: paint, resize, mouse, wheel and key events become PaintTo, Update, MouseDown/Move/Up,
 * WheelScroll and KeyDown. The bars are set only by ScrollBarsChanged, and scrollContentsBy turns
 * a user's move of a bar back into SetViewXY. The destructor calls BeginDestroy first, and the
 * hooks check Destroying() before touching the viewport.
 */
#include "widgets/mview/ornelmview.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include "host/color.h"
#include "widgets/qt/oxqthost.h"

namespace ornel {

struct TOrnelMView::Impl {
    QTimer frameTimer;
    TOXQtMainThreadPump* pump = nullptr;
    TOXScrollBars scrollBars = ssNone;
    bool alwaysVisible = false;
    // True while ScrollBarsChanged sets the bars. The scrollContentsBy calls that its setValue
    // calls cause are then ignored instead of echoing back into SetViewXY.
    bool settingBars = false;
    // Wheel delta not yet used, in Qt's angle units. It is kept between events so that
    // high-resolution wheels sending small steps still add up to whole 120-unit notches.
    QPoint wheelRemainder;
};

TOrnelMView::TOrnelMView(QWidget* parent) : QAbstractScrollArea(parent), d_(std::make_unique<Impl>()) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Both bars start hidden. ScrollBarsChanged turns them on once the grid reports a range.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    resize(180, 90);
    d_->frameTimer.setSingleShot(true);
    // Each ScheduleFrame arms the single-shot timer for exactly one PlayFrame call.
    QObject::connect(&d_->frameTimer, &QTimer::timeout, [this] { PlayFrame(); });
    // Worker results come back through the main-thread queue; a pump of our
    // own keeps them coming even when the application set none up.
    d_->pump = new TOXQtMainThreadPump(this, 15);
    SetAsyncLoading(true);
    TOXView::SetBackground(ColorToRGB(clWindow));
}

TOrnelMView::~TOrnelMView() {
    // BeginDestroy comes first so that invalidations, bar changes and paints reached while members
    // are torn down return early.
    BeginDestroy();
    d_->frameTimer.stop();
}

int TOrnelMView::ClientWidth() const { return viewport()->width(); }
int TOrnelMView::ClientHeight() const { return viewport()->height(); }
bool TOrnelMView::HasFocus() const { return hasFocus(); }
void TOrnelMView::InvalidateClient() {
    if (!Destroying()) viewport()->update();
}
void TOrnelMView::InvalidateRect(const TRect& r) {
    if (!Destroying()) viewport()->update(QRect(r.Left, r.Top, r.Width(), r.Height()));
}

TOXScrollBars TOrnelMView::GetScrollBars() const { return d_->scrollBars; }
void TOrnelMView::SetScrollBars(TOXScrollBars s) {
    d_->scrollBars = s;
    Update();
}
bool TOrnelMView::GetScrollBarsAlwaysVisible() const { return d_->alwaysVisible; }
void TOrnelMView::SetScrollBarsAlwaysVisible(bool v) {
    d_->alwaysVisible = v;
    Update();
}

void TOrnelMView::ScrollBarsChanged(int hMax, int vMax, int hPos, int vPos) {
    if (Destroying()) return;
    d_->settingBars = true;
    const bool wantH = d_->scrollBars == ssHorizontal || d_->scrollBars == ssBoth;
    const bool wantV = d_->scrollBars == ssVertical || d_->scrollBars == ssBoth;
    // Chooses the policy of one bar. It is off when the ScrollBars setting excludes that bar;
    // otherwise it is on when the range is not empty or alwaysVisible is set. For example,
    // ssVertical with vMax 0 and alwaysVisible false hides the vertical bar as well.
    auto policy = [&](bool want, int max) {
        if (!want) return Qt::ScrollBarAlwaysOff;
        if (d_->alwaysVisible || max > 0) return Qt::ScrollBarAlwaysOn;
        return Qt::ScrollBarAlwaysOff;
    };
    setHorizontalScrollBarPolicy(policy(wantH, hMax));
    setVerticalScrollBarPolicy(policy(wantV, vMax));
    horizontalScrollBar()->setRange(0, hMax);
    // Steps are clamped to at least 1, so a zero step from the grid never reaches the bar.
    horizontalScrollBar()->setPageStep(std::max(PageStep(true), 1));
    horizontalScrollBar()->setSingleStep(std::max(LineStep(true), 1));
    horizontalScrollBar()->setValue(hPos);
    verticalScrollBar()->setRange(0, vMax);
    verticalScrollBar()->setPageStep(std::max(PageStep(false), 1));
    verticalScrollBar()->setSingleStep(std::max(LineStep(false), 1));
    verticalScrollBar()->setValue(vPos);
    d_->settingBars = false;
}

void TOrnelMView::scrollContentsBy(int, int) {
    // Ignores the scrolling that our own setValue calls cause. Only a user's move of a bar reaches
    // SetViewXY.
    if (d_->settingBars) return;
    SetViewXY(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void TOrnelMView::ScheduleFrame(int ms) {
    TOXMView::ScheduleFrame(ms);
    // start() on a running timer restarts it, so at most one PlayFrame is ever pending.
    d_->frameTimer.start(ms);
}
void TOrnelMView::CancelFrame() {
    TOXMView::CancelFrame();
    d_->frameTimer.stop();
}
void TOrnelMView::PaintNow() {
    if (!Destroying()) viewport()->repaint();
}

void TOrnelMView::paintEvent(QPaintEvent*) {
    // Under a paint lock nothing is drawn. Because of WA_OpaquePaintEvent, Qt paints no background
    // either.
    if (Destroying() || PaintLockCount() > 0) return;
    QPainter p(viewport());
    TQtCanvas canvas(p, viewport()->size());
    PaintTo(canvas);
}

void TOrnelMView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    // Lets the grid lay out again for the new client size, which also brings new bar ranges
    // through ScrollBarsChanged.
    Update();
}

void TOrnelMView::mousePressEvent(QMouseEvent* e) {
    // Any click takes keyboard focus so that arrow keys reach keyPressEvent; only the left button
    // reaches the grid.
    setFocus(Qt::MouseFocusReason);
    if (e->button() == Qt::LeftButton) MouseDown(int(e->position().x()), int(e->position().y()));
}
void TOrnelMView::mouseMoveEvent(QMouseEvent* e) {
    // The third argument tells the grid whether the left button is still held down.
    MouseMove(int(e->position().x()), int(e->position().y()), e->buttons() & Qt::LeftButton);
}
void TOrnelMView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) MouseUp(int(e->position().x()), int(e->position().y()));
}

void TOrnelMView::wheelEvent(QWheelEvent* e) {
    d_->wheelRemainder += e->angleDelta();
    // One notch is 120 units. For example, deltas of 40, 40 and 50 make 130, which gives one notch
    // and keeps 10. Integer division truncates toward zero, so -130 gives -1 notch and keeps -10.
    const int notches = d_->wheelRemainder.y() / 120;
    if (notches != 0) {
        d_->wheelRemainder.setY(d_->wheelRemainder.y() - notches * 120);
        WheelScroll(notches);
    }
    e->accept();
}

void TOrnelMView::keyPressEvent(QKeyEvent* e) {
    TOXMKey key;
    switch (e->key()) {
        case Qt::Key_PageUp: key = mkPageUp; break;
        case Qt::Key_PageDown: key = mkPageDown; break;
        case Qt::Key_End: key = mkEnd; break;
        case Qt::Key_Home: key = mkHome; break;
        case Qt::Key_Left: key = mkLeft; break;
        case Qt::Key_Up: key = mkUp; break;
        case Qt::Key_Right: key = mkRight; break;
        case Qt::Key_Down: key = mkDown; break;
        // Any other key goes to the scroll area's default handling and is not accepted here.
        default: QAbstractScrollArea::keyPressEvent(e); return;
    }
    KeyDown(key);
    e->accept();
}

void TOrnelMView::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    // Repaints on every focus change, since the grid's painting may depend on HasFocus().
    viewport()->update();
}
void TOrnelMView::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

}  // namespace ornel
