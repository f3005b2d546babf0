#pragma once

#include <QLocale>

// The user's regional number and date settings. This is the default locale,
// which follows LC_ALL / LANG unless QLocale::setDefault chose another.
inline QLocale UserLocale() { return QLocale(); }
