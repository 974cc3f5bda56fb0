#ifndef TOLVA_QT_NORVANEUNITS_H
#define TOLVA_QT_NORVANEUNITS_H

#include "amount.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

/**
 * The display units of amounts, and the one place where an amount becomes text and text becomes
 * an amount. The static operations keep no state; the unit names depend on the network selected
 * in the chain parameters, which must be selected before the first call. As a list model it
 * offers the units to a combo box; its rows never change. GUI thread only.
 */
class NorvaneUnits : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit NorvaneUnits(QObject* parent);

    /** Unit ids; anything else (a negative id too) is an invalid unit. */
    enum Unit {
        UNIT_TLX = 0,
        UNIT_MILLI = 1,
        UNIT_MICRO = 2
    };

    /** When the integer part of a formatted amount gets thin-space thousands separators. */
    enum SeparatorStyle {
        SEPARATORS_NONE = 0,
        SEPARATORS_STANDARD = 1, // only with more than 4 integer digits
        SEPARATORS_ALWAYS = 2    // with more than 3 integer digits
    };

    /** Item-data role that gives the unit id as an integer. */
    static constexpr int UnitRole = Qt::UserRole;

    static QList<Unit> availableUnits();
    static bool valid(int unit);
    /** Plain-ASCII identifier, stable across networks (used in resource names). */
    static QString id(int unit);
    /** Display name on the selected network. */
    static QString name(int unit);
    static QString description(int unit);
    /** Quibs per unit; 100000000 for an invalid unit. */
    static qint64 factor(int unit);
    /** Fraction digits; 0 for an invalid unit. */
    static int decimals(int unit);

    /** The amount in the unit, the fraction written in full, no unit name; null for an invalid unit. */
    static QString format(int unit, const CAmount& nAmount, bool fPlus = false, SeparatorStyle style = SEPARATORS_STANDARD);
    static QString formatWithUnit(int unit, const CAmount& nAmount, bool fPlus = false, SeparatorStyle style = SEPARATORS_STANDARD);
    /** formatWithUnit for rich text: never wraps, separators as small blanks. */
    static QString formatHtmlWithUnit(int unit, const CAmount& nAmount, bool fPlus = false, SeparatorStyle style = SEPARATORS_STANDARD);
    /** formatWithUnit with the fraction cut (towards zero) to the "digits" setting. */
    static QString floorWithUnit(int unit, const CAmount& nAmount, bool fPlus = false, SeparatorStyle style = SEPARATORS_STANDARD);
    static QString floorHtmlWithUnit(int unit, const CAmount& nAmount, bool fPlus = false, SeparatorStyle style = SEPARATORS_STANDARD);

    /**
     * Reads an amount in the unit; blanks and thin spaces are ignored. No range check: callers
     * compare the result with maxMoney(). pAmountOut may be null.
     */
    static bool parse(int unit, const QString& text, CAmount* pAmountOut);

    /** "Amount (<unit name>)", or "Amount" for an invalid unit. */
    static QString getAmountColumnTitle(int unit);

    /** The largest valid amount on the selected network. */
    static CAmount maxMoney();

    int rowCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<Unit> vUnits;
};

#endif // TOLVA_QT_NORVANEUNITS_H
