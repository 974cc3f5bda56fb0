#ifndef TOLVA_QT_CSVMODELWRITER_H
#define TOLVA_QT_CSVMODELWRITER_H

#include <QList>
#include <QObject>

QT_BEGIN_NAMESPACE
class QAbstractItemModel;
QT_END_NAMESPACE

/**
 * Writes chosen columns of an item model to a comma-separated file: a header line of titles,
 * then one line per top-level row. Every field is quoted with inner quotes doubled; a field
 * that a spreadsheet would evaluate as a formula is prefixed with an apostrophe.
 */
class CSVModelWriter : public QObject
{
    Q_OBJECT

public:
    explicit CSVModelWriter(const QString& filename, QObject* parent = nullptr);

    void setModel(const QAbstractItemModel* model);
    void addColumn(const QString& title, int column, int role = Qt::EditRole);

    /** False when the file could not be opened, written or closed. */
    bool write();

    /** The field as written: quoted, quotes doubled, formula starts defused. */
    static QString quoteField(const QString& value);

private:
    QString filename;
    const QAbstractItemModel* model;

    struct Column {
        QString title;
        int column;
        int role;
    };
    QList<Column> columns;
};

#endif // TOLVA_QT_CSVMODELWRITER_H
