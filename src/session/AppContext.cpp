/*
 * Carries out the session and shutdown state changes, plus two replaceable actions: ending the
 * program and starting one.
 */
#include "session/AppContext.h"

#include <QCoreApplication>
#include <QProcess>

namespace vx {

AppContext::AppContext() = default;

AppContext::~AppContext() = default;

void AppContext::signIn(const QString& userName, const QString& level)
{
    session.loggedIn = true;
    session.userName = userName;
    session.userLevel = level;
}

void AppContext::endSession()
{
    session.clear();
    releaseDb();
}

void AppContext::endProgram(int exitCode)
{
    // Set before the handler runs, so code it reaches already sees programEnding() as true.
    m_ending = true;
    if (m_endHandler)
        m_endHandler(exitCode);
    else
        QCoreApplication::exit(exitCode); // leaves every running event loop, modal ones included
}

void AppContext::setEndProgramHandler(std::function<void(int)> handler)
{
    m_endHandler = std::move(handler);
    // Lets one context go through endProgram again with the new handler.
    m_ending = false;
}

bool AppContext::startProgram(const QString& program) const
{
    return m_starter ? m_starter(program) : QProcess::startDetached(program, {});
}

} // namespace vx
