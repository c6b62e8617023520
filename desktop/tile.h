// A small caption-and-value box of the dashboard.
#pragma once

#include <QFrame>

class QLabel;

class Tile final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tile)
public:
    // The value shows "—" until set.
    Tile(const QString& caption, QWidget* parent, bool horizontal);

    void setCaption(const QString& text);
    void setValue(const QString& text);    // rich text

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A figure split over two lines reads as two figures: the value is never narrower than the
    // text before the note that may follow it in a span.
    void keepFigureOnOneLine();

    QLabel* caption = nullptr;
    QLabel* value = nullptr;
};
