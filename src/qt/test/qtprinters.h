#ifndef TOLVA_QT_TEST_QTPRINTERS_H
#define TOLVA_QT_TEST_QTPRINTERS_H

#include <QString>

#include <ostream>

/** Lets failing expectations show texts as UTF-8 instead of as raw 16-bit units. */
inline void PrintTo(const QString& str, std::ostream* os)
{
    *os << '"' << str.toStdString() << '"';
}

#endif // TOLVA_QT_TEST_QTPRINTERS_H
