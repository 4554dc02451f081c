// The floating hint label.
#include "widgets/controls/oxhint.h"

#include <QFontMetrics>
#include <QPainter>

namespace ornel {

// The ToolTip window type makes the hint its own top-level window above the parent.
// WindowDoesNotAcceptFocus and WA_ShowWithoutActivating let it appear while keyboard focus stays
// where it was.
TOXHint::TOXHint(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
    // Mouse events pass through the hint to whatever lies below it, so it never catches the
    // pointer it follows.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    QPalette p = palette();
    // The colour value 14745599 (blue E0, green FF, red FF): a pale yellow.
    p.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xE0));
    p.setColor(QPalette::WindowText, Qt::black);
    setPalette(p);
    setAutoFillBackground(true);
    hide();
}

void TOXHint::SetText(const std::string& text) {
    text_ = text;
    const QFontMetrics fm(font());
    // The extra 4 pixels leave room for the one-pixel edge that paintEvent draws on every side.
    // For example, a text 60 pixels wide with a font height of 15 gives a 64 by 19 window.
    resize(fm.horizontalAdvance(QString::fromStdString(text)) + 4, fm.height() + 4);
    update();
}

void TOXHint::SetFont(const QFont& f) {
    setFont(f);
    // Calling SetText again sizes the window by the new font's metrics.
    SetText(text_);
}

void TOXHint::ShowAt(const QPoint& global) {
    move(global);
    if (!isVisible()) show();
    raise();
}

void TOXHint::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A raised edge all round, the text at (1, 1).
    p.setPen(Qt::white);
    p.drawLine(0, 0, width() - 1, 0);
    p.drawLine(0, 0, 0, height() - 1);
    p.setPen(Qt::darkGray);
    p.drawLine(width() - 1, 0, width() - 1, height() - 1);
    p.drawLine(0, height() - 1, width() - 1, height() - 1);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(1, 1, width() - 2, height() - 2), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString(text_));
}

}  // namespace ornel
