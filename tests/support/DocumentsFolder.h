#pragma once
// Points the desktop's documents folder (XDG_DOCUMENTS_DIR, read from user-dirs.dirs) at a folder of the
// test's own, so that exports land there and not among the documents of whoever runs the tests.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace vx::test {

class DocumentsFolder
{
public:
    DocumentsFolder()
    {
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        m_hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        QFile dirs(m_root.filePath(QStringLiteral("user-dirs.dirs")));
        if (dirs.open(QIODevice::WriteOnly))
            dirs.write("XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(path()) + "\"\n");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root.path()));
    }
    ~DocumentsFolder()
    {
        if (m_hadConfig)
            qputenv("XDG_CONFIG_HOME", m_oldConfig);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    DocumentsFolder(const DocumentsFolder&) = delete;
    DocumentsFolder& operator=(const DocumentsFolder&) = delete;

    // The documents folder, not made yet: the export makes it when missing.
    QString path() const { return m_root.filePath(QStringLiteral("文档")); }

private:
    QTemporaryDir m_root;
    QByteArray m_oldConfig;
    bool m_hadConfig = false;
};

} // namespace vx::test
