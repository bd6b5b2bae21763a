// Stands in for the desktop's browser: every http address handed to
// QDesktopServices::openUrl lands here instead of in a new process.
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

class Browser : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened.append(url); }
};
