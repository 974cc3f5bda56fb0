/*
 * Turns amounts held as integers in the smallest unit into text for three display units and back,
 * and offers those units as rows of a Qt list model. All arithmetic is on integers, with factor
 * and decimals giving the scale, so no amount is ever rounded through floating point. format
 * builds the plain number; the other text forms append the unit name, cut decimals or wrap the
 * result as rich text. parse undoes the same scaling and separators.
 */
#include "qt/norvaneunits.h"

#include "chainparams.h"

#include <QSettings>
#include <QStringList>

namespace
{
// Shared by format, which inserts it between digit groups, MakeRichText, which swaps it for
// markup, and parse, which strips it; all three must agree on the character.
const QChar THIN_SPACE(0x2009);

// Any network other than main gets the test names.
bool IsMainNetwork()
{
    return Params().NetworkID() == CBaseChainParams::MAIN;
}

// The blank, in a small font, that stands for a thin space in rich text; the whole amount is kept
// on one line.
QString MakeRichText(QString text)
{
    text.replace(THIN_SPACE, QLatin1String("<span style='white-space: nowrap; font-size: 6pt'> </span>"));
    return QString("<span style='white-space: nowrap;'>%1</span>").arg(text);
}
} // namespace

NorvaneUnits::NorvaneUnits(QObject* parent) : QAbstractListModel(parent), vUnits(availableUnits())
{
}

QList<NorvaneUnits::Unit> NorvaneUnits::availableUnits()
{
    return QList<Unit>() << UNIT_TLX << UNIT_MILLI << UNIT_MICRO;
}

bool NorvaneUnits::valid(int unit)
{
    // The cast turns a negative unit into a huge number, so one comparison rejects both ends of
    // the range. The bound has to grow with the list of units.
    return static_cast<unsigned int>(unit) < 3;
}

QString NorvaneUnits::id(int unit)
{
    switch (unit) {
    case UNIT_TLX: return QStringLiteral("TLX");
    case UNIT_MILLI: return QStringLiteral("mTLX");
    case UNIT_MICRO: return QStringLiteral("uTLX");
    default: return QStringLiteral("???");
    }
}

QString NorvaneUnits::name(int unit)
{
    const bool fMain = IsMainNetwork();
    switch (unit) {
    case UNIT_TLX: return fMain ? QStringLiteral("TLX") : QStringLiteral("tTLX");
    case UNIT_MILLI: return fMain ? QStringLiteral("mTLX") : QStringLiteral("mtTLX");
    case UNIT_MICRO: return fMain ? QString::fromUtf8("\xce\xbcTLX") : QString::fromUtf8("\xce\xbctTLX");
    default: return QStringLiteral("???");
    }
}

QString NorvaneUnits::description(int unit)
{
    const bool fMain = IsMainNetwork();
    switch (unit) {
    case UNIT_TLX: return fMain ? QStringLiteral("TLX") : QStringLiteral("TestTLXs");
    case UNIT_MILLI:
        return (fMain ? QStringLiteral("Milli-TLX (1 / 1") : QStringLiteral("Milli-TestTLX (1 / 1")) + THIN_SPACE + QStringLiteral("000)");
    case UNIT_MICRO:
        return (fMain ? QStringLiteral("Micro-TLX (1 / 1") : QStringLiteral("Micro-TestTLX (1 / 1")) + THIN_SPACE +
               QStringLiteral("000") + THIN_SPACE + QStringLiteral("000)");
    default: return QStringLiteral("???");
    }
}

// Must equal ten to the power of decimals(unit) for each valid unit. The fallbacks of the two do
// not match, so format and parse check valid first.
qint64 NorvaneUnits::factor(int unit)
{
    switch (unit) {
    case UNIT_TLX: return 100000000;
    case UNIT_MILLI: return 100000;
    case UNIT_MICRO: return 100;
    default: return 100000000;
    }
}

int NorvaneUnits::decimals(int unit)
{
    switch (unit) {
    case UNIT_TLX: return 8;
    case UNIT_MILLI: return 5;
    case UNIT_MICRO: return 2;
    default: return 0;
    }
}

// Splits the magnitude by the unit's factor: -123456789012 in UNIT_TLX gives 1234 and 56789012,
// shown as "-1234.56789012". An invalid unit gives an empty string.
QString NorvaneUnits::format(int unit, const CAmount& nAmount, bool fPlus, SeparatorStyle style)
{
    if (!valid(unit)) return QString();

    const quint64 nFactor = static_cast<quint64>(factor(unit));
    const int nDecimals = decimals(unit);
    // The magnitude as unsigned, so that the most negative amount has one too.
    const quint64 nMagnitude = nAmount < 0 ? 0 - static_cast<quint64>(nAmount) : static_cast<quint64>(nAmount);

    QString strWhole = QString::number(nMagnitude / nFactor);
    // The remainder loses its leading zeros as a number; padding restores them, so 5 becomes
    // "00000005" at eight decimals.
    const QString strFraction = QString::number(nMagnitude % nFactor).rightJustified(nDecimals, QLatin1Char('0'));

    const int nDigits = strWhole.size();
    // The standard style leaves four-digit numbers ungrouped: 1234 stays whole, 12345 is split.
    if ((style == SEPARATORS_ALWAYS && nDigits > 3) || (style == SEPARATORS_STANDARD && nDigits > 4)) {
        // Inserting from the right keeps the earlier positions where they were.
        for (int i = 3; i < nDigits; i += 3) {
            strWhole.insert(nDigits - i, THIN_SPACE);
        }
    }

    // The sign goes in after the grouping, whose positions count digits only. Zero never gets a
    // sign.
    if (nAmount < 0) {
        strWhole.insert(0, QLatin1Char('-'));
    } else if (nAmount > 0 && fPlus) {
        strWhole.insert(0, QLatin1Char('+'));
    }
    return strWhole + QLatin1Char('.') + strFraction;
}

QString NorvaneUnits::formatWithUnit(int unit, const CAmount& nAmount, bool fPlus, SeparatorStyle style)
{
    return format(unit, nAmount, fPlus, style) + QLatin1Char(' ') + name(unit);
}

QString NorvaneUnits::formatHtmlWithUnit(int unit, const CAmount& nAmount, bool fPlus, SeparatorStyle style)
{
    return MakeRichText(formatWithUnit(unit, nAmount, fPlus, style));
}

QString NorvaneUnits::floorWithUnit(int unit, const CAmount& nAmount, bool fPlus, SeparatorStyle style)
{
    // A missing setting reads as 0, which cuts every decimal. With 2, "1.23456789" loses six
    // characters and becomes "1.23".
    const int nDigits = QSettings().value("digits").toInt();
    QString text = format(unit, nAmount, fPlus, style);
    const int nDecimals = decimals(unit);
    if (nDigits < nDecimals) {
        // Cutting characters cuts towards zero; the point stays even with no digits after it.
        text.chop(nDecimals - nDigits);
    }
    return text + QLatin1Char(' ') + name(unit);
}

QString NorvaneUnits::floorHtmlWithUnit(int unit, const CAmount& nAmount, bool fPlus, SeparatorStyle style)
{
    return MakeRichText(floorWithUnit(unit, nAmount, fPlus, style));
}

// Works on digits, not fractions: "1.5" in UNIT_MILLI becomes "1" and "50000", joined to 150000.
// The early refusals leave *pAmountOut untouched, but a failed conversion writes 0 there, so only
// the return value tells success.
bool NorvaneUnits::parse(int unit, const QString& text, CAmount* pAmountOut)
{
    if (!valid(unit) || text.isEmpty()) return false;

    QString strClean = text;
    strClean.remove(QLatin1Char(' '));
    strClean.remove(THIN_SPACE);

    // Keeping empty parts lets ".5" have an empty whole part; otherwise the 5 would be taken as
    // the whole number.
    const QStringList vParts = strClean.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (vParts.size() > 2) return false;

    const int nDecimals = decimals(unit);
    const QString strWhole = vParts[0];
    const QString strFraction = vParts.size() > 1 ? vParts[1] : QString();
    // Too many decimals are refused, not rounded; leftJustified would not shorten them, and the
    // joined number would be scaled wrongly.
    if (strFraction.size() > nDecimals) return false;

    const QString strJoined = strWhole + strFraction.leftJustified(nDecimals, QLatin1Char('0'));
    // Eighteen digits always fit in 64 bits.
    if (strJoined.size() > 18) return false;

    bool fOk = false;
    const CAmount nValue = strJoined.toLongLong(&fOk, 10);
    if (pAmountOut) *pAmountOut = nValue;
    return fOk;
}

QString NorvaneUnits::getAmountColumnTitle(int unit)
{
    QString strTitle = tr("Amount");
    if (valid(unit)) strTitle += QStringLiteral(" (") + name(unit) + QLatin1Char(')');
    return strTitle;
}

CAmount NorvaneUnits::maxMoney()
{
    // The limit comes from the chain parameters; parse does not apply it.
    return Params().MaxMoneyOut();
}

int NorvaneUnits::rowCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent);
    return vUnits.size();
}

QVariant NorvaneUnits::data(const QModelIndex& index, int role) const
{
    const int nRow = index.row();
    // An invalid index has row -1 and ends here too.
    if (nRow < 0 || nRow >= vUnits.size()) return QVariant();
    const Unit unit = vUnits.at(nRow);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return name(unit);
    case Qt::ToolTipRole:
        return description(unit);
    case UnitRole:
        return static_cast<int>(unit);
    default:
        return QVariant();
    }
}
