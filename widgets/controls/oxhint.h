// TOXHint: a borderless floating one-line label (the vector view's
// measurement hints): pale yellow, black text, a raised edge, sized to its
// text, transparent to the mouse and never in the task bar.
#pragma once

#include <QFont>
#include <QWidget>
#include <string>

#include "../../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

class TOXHint : public QWidget {
public:
    explicit TOXHint(QWidget* parent = nullptr);
    // Stores the text and sizes the window to its width + 4 by its height + 4.
    void SetText(const std::string& text);
    const std::string& GetText() const { return text_; }
    void SetFont(const QFont& f);
    // Shows the hint with its top-left corner at `global` (screen coordinates).
    void ShowAt(const QPoint& global);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::string text_;
};

}  // namespace ornel
ORNEL_PUBLIC_END
