#include "qt/csvmodelwriter.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

CSVModelWriter::CSVModelWriter(const QString& filenameIn, QObject* parent)
    : QObject(parent), filename(filenameIn), model(nullptr)
{
}

void CSVModelWriter::setModel(const QAbstractItemModel* modelIn)
{
    model = modelIn;
}

void CSVModelWriter::addColumn(const QString& title, int column, int role)
{
    Column col;
    col.title = title;
    col.column = column;
    col.role = role;
    columns.append(col);
}

QString CSVModelWriter::quoteField(const QString& valueIn)
{
    QString value = valueIn;
    // Labels can come from outside (a payment link's label lands in the address book). A
    // spreadsheet runs a field that starts like a formula; the apostrophe keeps it text. A plain
    // number, such as a negative amount, is no formula and stays as it is.
    static const QRegularExpression reNumber("^[-+]?[0-9]+(\\.[0-9]+)?$");
    if (!value.isEmpty()) {
        const QChar first = value.at(0);
        const bool fFormulaStart = first == '=' || first == '+' || first == '-' || first == '@' ||
                                   first == '\t' || first == '\r';
        if (fFormulaStart && !reNumber.match(value).hasMatch())
            value.prepend('\'');
    }
    value.replace("\"", "\"\"");
    return "\"" + value + "\"";
}

bool CSVModelWriter::write()
{
    QFile file(filename);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate))
        return false;
    QTextStream out(&file);

    const int numRows = model ? model->rowCount() : 0;

    for (int i = 0; i < columns.size(); ++i) {
        if (i != 0)
            out << ",";
        out << quoteField(columns[i].title);
    }
    out << "\n";

    for (int j = 0; j < numRows; ++j) {
        for (int i = 0; i < columns.size(); ++i) {
            if (i != 0)
                out << ",";
            const QVariant data = model->index(j, columns[i].column).data(columns[i].role);
            // Date-times in the ISO form without milliseconds or zone.
            const QString text = data.type() == QVariant::DateTime ? data.toDateTime().toString(Qt::ISODate) : data.toString();
            out << quoteField(text);
        }
        out << "\n";
    }

    out.flush();
    const bool fStreamOk = out.status() == QTextStream::Ok;
    file.close();
    return fStreamOk && file.error() == QFile::NoError;
}
