#pragma once
// Reads a PDF file back with poppler's command-line tools: its text, its page count and size, its fonts.

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>

namespace vx::test {

inline QString runPoppler(const QString& tool, const QStringList& args)
{
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << tool << "failed:" << p.errorString() << p.readAllStandardError();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of every page; pages are separated by form feeds.
inline QString pdfText(const QString& path)
{
    return runPoppler(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
}

inline int pdfPages(const QString& path)
{
    const QString info = runPoppler(QStringLiteral("pdfinfo"), {path});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Width greater than height.
inline bool pdfLandscape(const QString& path)
{
    const QString info = runPoppler(QStringLiteral("pdfinfo"), {path});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)")).match(info);
    return m.hasMatch() && m.captured(1).toDouble() > m.captured(2).toDouble();
}

// The lines of pdffonts below its heading: one per font, "name type encoding emb sub uni object ID".
inline QStringList pdfFonts(const QString& path)
{
    QStringList lines = runPoppler(QStringLiteral("pdffonts"), {path}).split(u'\n', Qt::SkipEmptyParts);
    return lines.mid(2);
}

// True when the file has fonts and every one is embedded (the "emb" column reads "yes").
inline bool pdfFontsEmbedded(const QString& path)
{
    const QString out = runPoppler(QStringLiteral("pdffonts"), {path});
    const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    if (lines.size() < 3)
        return false;
    const int emb = int(lines[0].indexOf(QStringLiteral("emb")));
    for (const QString& line : lines.mid(2))
        if (line.mid(emb, 3) != QStringLiteral("yes"))
            return false;
    return true;
}

} // namespace vx::test
