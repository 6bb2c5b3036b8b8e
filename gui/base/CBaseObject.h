#pragma once
// Reference counting shared by views, bitmaps and fonts: an object starts with one
// reference, remember adds one, forget drops one and deletes at zero.

#include <cstdint>

class CBaseObject
{
public:
    CBaseObject() = default;
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;
    virtual ~CBaseObject() = default;

    void remember() { ++references; }
    void forget()
    {
        if (--references == 0) delete this;
    }
    int32_t getNbReference() const { return references; }

    /// A message from another object ("mousedown", "onMouseDown", ...); answers
    /// whether it was understood.
    virtual bool notify(CBaseObject* sender, const char* message)
    {
        (void)sender;
        (void)message;
        return false;
    }

private:
    int32_t references = 1;
};
