#include "sync.h"

void CSemaphore::wait()
{
    boost::unique_lock<boost::mutex> lock(mutex);
    while (value < 1) {
        condition.wait(lock);
    }
    value--;
}

bool CSemaphore::try_wait()
{
    boost::unique_lock<boost::mutex> lock(mutex);
    if (value < 1) return false;
    value--;
    return true;
}

void CSemaphore::post()
{
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        value++;
    }
    condition.notify_one();
}

void CSemaphoreGrant::Acquire()
{
    if (fHaveGrant || !sem) return;
    sem->wait();
    fHaveGrant = true;
}

void CSemaphoreGrant::Release()
{
    if (!fHaveGrant) return;
    sem->post();
    fHaveGrant = false;
}

bool CSemaphoreGrant::TryAcquire()
{
    if (!fHaveGrant && sem && sem->try_wait()) fHaveGrant = true;
    return fHaveGrant;
}

void CSemaphoreGrant::MoveTo(CSemaphoreGrant& grant)
{
    grant.Release();
    grant.sem = sem;
    grant.fHaveGrant = fHaveGrant;
    sem = nullptr;
    fHaveGrant = false;
}
