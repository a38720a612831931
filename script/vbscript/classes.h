#pragma once
// An object of a class of the script (classes.cpp).
#include <vector>

#include "script/vbscript/interp.h"
#include "script/vbscript/memory.h"

namespace vb {

// An object of a class of the script. It refers to its interpreter, which
// outlives it: the run releases every object before it returns. Objects
// count against the budget of strings and arrays (their fields as an array's
// elements would), so that objects made in a runaway loop stop with "Out of
// memory".
class ScriptObject : public Dispatch {
public:
    ScriptObject(Interpreter &in, const ClassDef &cls) : in(in), cls(cls), fields(size_t(cls.fields))
    {
        const auto bytes = int64_t(sizeof(ScriptObject) + fields.size() * sizeof(Variant));
        chargeMemory(bytes);
        charged = bytes;
        scripted = true;
        next = in.liveObjects;
        if (next)
            next->prev = this;
        in.liveObjects = this;
    }
    ~ScriptObject() override
    {
        chargeMemory(-charged);
        if (prev)
            prev->next = next;
        else
            in.liveObjects = next;
        if (next)
            next->prev = prev;
    }

    const void *typeKey() const override { return &cls; }
    int memberId(const String &l) const override
    {
        auto it = cls.byName.find(l);
        return it == cls.byName.end() ? -1 : it->second;
    }
    Variant invoke(int id, Use use, std::vector<Variant> &args) override
    {
        return in.invokeScript(*this, id, use, args, false);
    }
    String typeName() const override { return cls.name; }
    int defaultId() const override { return cls.defaultMember; }
    bool defaultValue(Variant &out) override
    {
        if (cls.defaultMember < 0)
            return false;
        std::vector<Variant> none;
        out = in.invokeScript(*this, cls.defaultMember, Use::Get, none, false);
        return true;
    }
    void lastRelease() override
    {
        // A script that must stop runs no more Class_Terminate.
        if (terminated || cls.terminate < 0 || in.closing || in.aborting()) {
            delete this;
            return;
        }
        terminated = true;
        refs = 1; // held while Class_Terminate runs
        in.terminate(*this);
        if (--refs == 0)
            delete this;
    }

    Interpreter &in;
    const ClassDef &cls;
    std::vector<Variant> fields; // never resized: frames point into it
    bool terminated = false;
    int64_t charged = 0; // what the object counts against the budget
    ScriptObject *prev = nullptr, *next = nullptr;
};

} // namespace vb
