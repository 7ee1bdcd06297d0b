#pragma once
// A machine's status object: one number, -1 until someone sets it.

namespace Vessan {

class QMachineStatus
{
public:
    virtual int getStatus() const = 0;
    virtual void setStatus(int status) = 0;
    virtual ~QMachineStatus() = default;
};

class TavrenQMachineStatus : public QMachineStatus
{
public:
    int getStatus() const override { return m_status; }
    void setStatus(int status) override { m_status = status; }

private:
    int m_status = -1;
};

} // namespace Vessan
