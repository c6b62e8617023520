// The components that the notices file THIRD_PARTY_NOTICES.txt lists at its head, read from the
// copy of that file compiled into the program, so that the About box says what the file says.
#pragma once

#include <QStringList>

// One entry a component ("Qt 6.4.2 : Core, ... (LGPL v3)"), in the file's order; empty when the
// resource cannot be read.
QStringList thirdPartyComponents();

// The resource path of the compiled-in notices file.
inline constexpr char kNoticesResource[] = ":/THIRD_PARTY_NOTICES.txt";
