#include "qt/csvmodelwriter.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QTextStream>

CSVModelWriter::CSVModelWriter(const QString& filenameIn, QObject* parent) : QObject(parent), filename(filenameIn)
{
}

void CSVModelWriter::setModel(const QAbstractItemModel* modelIn)
{
    model = modelIn;
}

void CSVModelWriter::addColumn(const QString& title, int column, int role)
{
    columns.append(Column{title, column, role});
}

static void writeValue(QTextStream& f, const QString& value)
{
    QString escaped = value;
    // A leading =, +, - or @ makes a spreadsheet evaluate the cell; the apostrophe keeps it text.
    if (!escaped.isEmpty() && (escaped[0] == '=' || escaped[0] == '+' || escaped[0] == '-' || escaped[0] == '@'))
        escaped.prepend('\'');
    escaped.replace('"', "\"\"");
    f << "\"" << escaped << "\"";
}

static void writeSep(QTextStream& f)
{
    f << ",";
}

static void writeNewline(QTextStream& f)
{
    f << "\n";
}

bool CSVModelWriter::write()
{
    QFile file(filename);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) return false;
    QTextStream out(&file);

    const int numRows = model ? model->rowCount() : 0;

    for (int i = 0; i < columns.size(); ++i) {
        if (i != 0) writeSep(out);
        writeValue(out, columns[i].title);
    }
    writeNewline(out);

    for (int j = 0; j < numRows; ++j) {
        for (int i = 0; i < columns.size(); ++i) {
            if (i != 0) writeSep(out);
            const QVariant data = model->index(j, columns[i].column).data(columns[i].role);
            writeValue(out, data.toString());
        }
        writeNewline(out);
    }

    out.flush();
    const bool fStreamOk = out.status() == QTextStream::Ok;
    file.close();
    return fStreamOk && file.error() == QFile::NoError;
}
