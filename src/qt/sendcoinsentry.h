#ifndef TOLVA_QT_SENDCOINSENTRY_H
#define TOLVA_QT_SENDCOINSENTRY_H

#include "qt/sendcoinsrecipient.h"

#include <QStackedWidget>

class WalletModel;

namespace Ui
{
class SendCoinsEntry;
}

/**
 * One recipient line of the send page. Three pages: an ordinary payment the user types (address,
 * label, amount, and the message of a payment URI), and a received payment request shown
 * read-only, unverified (yellow) or with its merchant verified (green). The entry remembers the
 * last recipient handed to it; once that was a payment request, the entry keeps reporting it
 * and passing validation whatever its fields show, so the send page never reuses such an entry.
 * Invalid fields are marked red, never reported in words. The wallet model is not owned.
 * GUI thread only.
 */
class SendCoinsEntry : public QStackedWidget
{
    Q_OBJECT

public:
    explicit SendCoinsEntry(QWidget* parent = nullptr);
    ~SendCoinsEntry() override;

    /** Stores the model, follows its display unit, and clears the fields. */
    void setModel(WalletModel* model);
    /** Whether the entry can be sent; marks the offending fields. False without a model. */
    bool validate();
    /** The stored payment request, or the ordinary recipient the fields describe. */
    SendCoinsRecipient getValue();
    /**
     * Why the amount was refused by the last validate(), as a sentence for the user, when the
     * field holds a number that is not above zero (a payment URI may carry one); empty when
     * the amount passed, or the field is empty or unreadable (the red mark says enough).
     */
    QString amountRefusal() const { return strAmountRefusal; }

    /** Whether the three address fields are all empty. */
    bool isClear();

    /** Shows the recipient on the page that fits it (a payment request switches the page). */
    void setValue(const SendCoinsRecipient& value);
    /** Puts the address into the address field and moves the focus to the amount. */
    void setAddress(const QString& address);

    /** Tab order prev, address, label, amount and unit, address book, paste, delete; the last. */
    QWidget* setupTabChain(QWidget* prev);

    void setFocus();

public Q_SLOTS:
    /** Empties every field of the three pages; the page shown and the stored recipient stay. */
    void clear();

Q_SIGNALS:
    void removeEntry(SendCoinsEntry* entry);
    void payAmountChanged();

private Q_SLOTS:
    void deleteClicked();
    void on_payTo_textChanged(const QString& address);
    void on_addressBookButton_clicked();
    void on_pasteButton_clicked();
    void updateDisplayUnit();

private:
    SendCoinsRecipient recipient;
    Ui::SendCoinsEntry* ui;
    WalletModel* model;
    QString strAmountRefusal;

    /** Fills the label from the address book; false when the address has no label there. */
    bool updateLabel(const QString& address);
};

#endif // TOLVA_QT_SENDCOINSENTRY_H
