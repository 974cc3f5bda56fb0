#ifndef TOLVA_QT_CSVMODELWRITER_H
#define TOLVA_QT_CSVMODELWRITER_H

#include <QList>
#include <QObject>
#include <QString>

class QAbstractItemModel;

/**
 * Writes chosen columns of an item model to a comma-separated file: a header row of titles,
 * then one line per model row. Every field is quoted, quotes inside doubled; a field a
 * spreadsheet would run as a formula gets a leading apostrophe, since labels can come from
 * payment links. GUI thread only.
 */
class CSVModelWriter : public QObject
{
    Q_OBJECT

public:
    explicit CSVModelWriter(const QString& filename, QObject* parent = nullptr);

    void setModel(const QAbstractItemModel* model);
    void addColumn(const QString& title, int column, int role = Qt::EditRole);

    /** True when the whole file was written. */
    bool write();

private:
    QString filename;
    const QAbstractItemModel* model = nullptr;

    struct Column {
        QString title;
        int column;
        int role;
    };
    QList<Column> columns;
};

#endif // TOLVA_QT_CSVMODELWRITER_H
