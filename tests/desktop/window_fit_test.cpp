// The real window with the program's style sheet on a screen of the size the test runs with
// (1280x860 and 1024x700): it fits the screen, nothing of the dashboard is cut off or out of
// reach, the style reaches only the window's own widgets, and Qt's own texts are French.
#include "desktop/main_window.h"

#include "desktop/server_controller.h"
#include "image_checks.h"
#include "support/qt_printers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

QString screenName()
{
    const QSize size = QGuiApplication::primaryScreen()->availableGeometry().size();
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// Renders a widget as the user would see it, kept under the build's captures folder.
QImage capture(QWidget& widget, const QString& name)
{
    const QImage image = widget.grab().toImage();
    QDir().mkpath(QStringLiteral(PLENORA_CAPTURE_DIR));
    image.save(QStringLiteral(PLENORA_CAPTURE_DIR "/%1_%2.png").arg(name, screenName()));
    return image;
}

int luminance(QColor colour)
{
    return (colour.red() * 299 + colour.green() * 587 + colour.blue() * 114) / 1000;
}

class WindowFitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QFile theme(QStringLiteral(PLENORA_SOURCE_DIR "/desktop/resources/theme.qss"));
        ASSERT_TRUE(theme.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(theme.readAll()));
    }
    static void TearDownTestSuite() { qApp->setStyleSheet(QString()); }

    void SetUp() override
    {
        controller = std::make_unique<ServerController>(dir.path());
        window = std::make_unique<MainWindow>(controller.get());
        window->show();
        settle();
    }

    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }

    // Labels whose text does not fit the room the layout gave them, as "text (w x h < needed)".
    static QStringList clippedLabels(QWidget* root)
    {
        QStringList clipped;
        for (QLabel* label : root->findChildren<QLabel*>()) {
            // A label of fixed size (the status dot) is drawn in the room it chose.
            if (!label->isVisibleTo(root) || label->text().isEmpty() || label->minimumSize() == label->maximumSize())
                continue;
            const QSize need = label->wordWrap() ? QSize(label->minimumSizeHint().width(), label->heightForWidth(label->width()))
                                                 : label->minimumSizeHint();
            if (label->width() < need.width() || label->height() < need.height())
                clipped.append(QStringLiteral("%1 (%2x%3 < %4x%5)")
                                   .arg(label->text().left(50))
                                   .arg(label->width())
                                   .arg(label->height())
                                   .arg(need.width())
                                   .arg(need.height()));
        }
        return clipped;
    }

    // Visible widgets that stick out of their parent.
    static QStringList outOfParent(QWidget* root)
    {
        QStringList out;
        for (QWidget* widget : root->findChildren<QWidget*>()) {
            QWidget* parent = widget->parentWidget();
            if (!widget->isVisibleTo(root) || widget->isWindow() || !parent)
                continue;
            if (!parent->rect().contains(widget->geometry()))
                out.append(QStringLiteral("%1 %2 in %3").arg(QString::fromLatin1(widget->metaObject()->className()),
                                                             widget->objectName(), parent->objectName()));
        }
        return out;
    }

    QTemporaryDir dir;
    std::unique_ptr<ServerController> controller;
    std::unique_ptr<MainWindow> window;
};

TEST_F(WindowFitTest, WindowFitsTheScreen)
{
    const QRect available = window->screen()->availableGeometry();
    EXPECT_LE(window->frameGeometry().width(), available.width());
    EXPECT_LE(window->frameGeometry().height(), available.height());
    EXPECT_LE(window->minimumSizeHint().width(), available.width()) << "the window can be made to fit";
    EXPECT_TRUE(clippedLabels(window.get()).isEmpty()) << clippedLabels(window.get()).join(", ").toStdString();
}

TEST_F(WindowFitTest, DashboardIsWhollyInReach)
{
    auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("dashboardScroll"));
    ASSERT_NE(scroll, nullptr);
    QWidget* page = scroll->widget();
    capture(*window, QStringLiteral("dashboard"));

    EXPECT_TRUE(clippedLabels(page).isEmpty()) << clippedLabels(page).join(", ").toStdString();
    EXPECT_TRUE(outOfParent(page).isEmpty()) << outOfParent(page).join(", ").toStdString();
    const int hidden = page->width() - scroll->viewport()->width();
    if (hidden > 0) {
        EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible()) << "what does not fit scrolls";
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), hidden);
    }
    if (window->width() >= 1280) {
        EXPECT_LE(hidden, 0) << "at the window's own width the whole width shows";
    }
    const int below = page->height() - scroll->viewport()->height();
    if (below > 0) {
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), below);
    }
}

TEST_F(WindowFitTest, LongTextsFromOutsideWrapInsteadOfWideningThePage)
{
    // A long meeting key and a long status from a failed start.
    const QString longKey = QStringLiteral("20260312_143005_") + QString(60, QLatin1Char('x'));
    window->appendLog(QStringLiteral("réunion 7 : bloc 3 reçu"));
    window->appendLog(QStringLiteral("réunion %1 terminée (3 blocs transcrits, 0 en échec) : production").arg(longKey));
    window->appendLog(QStringLiteral("réunion %1 : intervenants non séparés (%2)").arg(longKey, QString(20, QLatin1Char('y'))));
    Q_EMIT controller->stateChanged(ServerController::State::Stopped, QStringLiteral("port 8765 occupé : ") + QString(80, QLatin1Char('z')));
    settle();

    auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("dashboardScroll"));
    capture(*window, QStringLiteral("long_texts"));
    EXPECT_TRUE(clippedLabels(window.get()).isEmpty()) << clippedLabels(window.get()).join(", ").toStdString();
    if (window->width() >= 1280) {
        EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
    }
    EXPECT_LE(window->frameGeometry().width(), window->screen()->availableGeometry().width());
}

TEST_F(WindowFitTest, LogViewIsFixedPitch)
{
    window->showPage(1);
    settle();
    auto* log = window->findChild<QPlainTextEdit*>(QStringLiteral("log"));
    ASSERT_NE(log, nullptr);
    window->appendLog(QStringLiteral("12:00:00  serveur en marche"));
    capture(*window, QStringLiteral("log"));
    const QFontMetrics metrics(log->font());
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("iiiiiiiiii")), metrics.horizontalAdvance(QStringLiteral("MMMMMMMMMM")))
        << QFontInfo(log->font()).family().toStdString();
}

TEST_F(WindowFitTest, FileDialogKeepsQtsLookAndFrenchTexts)
{
    QFileDialog dialog(window.get(), QStringLiteral("Importer un enregistrement de réunion"), dir.path());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.show();
    settle();
    capture(dialog, QStringLiteral("file_dialog"));

    auto* sidebar = dialog.findChild<QWidget*>(QStringLiteral("sidebar"));
    ASSERT_NE(sidebar, nullptr);
    const QImage pane = sidebar->grab().toImage();
    EXPECT_GT(luminance(pane.pixelColor(pane.width() / 2, pane.height() - 4)), 160)
        << "the window's dark sidebar rule must not reach the dialog's places pane";

    auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(lookIn, nullptr);
    EXPECT_EQ(lookIn->text(), QStringLiteral("Voir dans :"));
    dialog.reject();
}

TEST_F(WindowFitTest, StandardButtonsAreFrench)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Texte brut, sans IA ?"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, window.get());
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&')), QStringLiteral("Oui"));
    EXPECT_EQ(box.button(QMessageBox::No)->text().remove(QLatin1Char('&')), QStringLiteral("Non"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("Annuler"));
}

} // namespace
