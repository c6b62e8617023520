// An X server for the tests that run the real program on a screen: Xvfb of a given size on a
// display number it picks itself, local socket only.
#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

// Starts xvfb ("1366x768") and sets display to ":<number>"; fatal failure when it gives none.
inline void startXvfb(QProcess& xvfb, const QString& size, QString& display)
{
    xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", size + "x24", "-nolisten", "tcp"});
    ASSERT_TRUE(xvfb.waitForStarted());
    QDeadlineTimer deadline(20000);
    QByteArray out;
    while (!out.contains('\n') && !deadline.hasExpired() && xvfb.waitForReadyRead(1000))
        out += xvfb.readAllStandardOutput();
    ASSERT_TRUE(out.contains('\n')) << "Xvfb gave no display number";
    display = ":" + QString::fromLatin1(out.trimmed());
}
