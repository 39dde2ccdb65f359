#pragma once

#include "XP/Atomic.h"
#include "XP/Delegate.h"
#include "XP/Functor.h"
#include "XP/IpAddress.h"
#include "XP/MacAddress.h"
#include "XP/Printf.h"
#include "XP/PtrRef.h"
#include "XP/Semaphore.h"
#include "XP/Thread.h"
#include "XP/Uncopyable.h"
