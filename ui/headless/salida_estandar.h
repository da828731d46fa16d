#pragma once
// Standard output and standard error of the headless loader as devices that never
// hold a load up or end it: a reader that went away (`| head -n 6` closed its end, an
// ssh session or a terminal gone) makes every later write a no-op, instead of a
// SIGPIPE that kills the process mid-block, or a text stream that keeps everything
// written after the failure in memory for the rest of the load.

#include <QIODevice>

class SalidaEstandar final : public QIODevice {
public:
    // fd: 1 or 2. Opened for writing at once.
    explicit SalidaEstandar(int fd, QObject* parent = nullptr);

    bool isSequential() const override { return true; }
    // True once a write found nobody reading: what follows is dropped.
    bool sinLector() const { return sinLector_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override;

private:
    int fd_;
    bool sinLector_ = false;
};
