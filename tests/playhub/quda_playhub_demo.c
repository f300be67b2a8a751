/*
 * An outside program of QUDA_PlayHub, in C99: it loads the facade with dlopen, plays a
 * recording through library type 0 without a window, watches its pictures through the display
 * callback, seeks, captures a BMP and cleans up. It prints "key=value" lines and ends with 0
 * when every step worked.
 *
 *   quda_playhub_demo <path of libQUDA_PlayHub.so> <recording file> <picture to write>
 */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "playhub/quda_playhub.h"

/* Guards every counter below, since the display callback can run on another thread while main
   reads them; its address is also the user value registered with the callback and checked at the
   end. */
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int pictures = 0;
static int lastWidth = 0;
static int lastHeight = 0;
static int wrongPort = 0;
static intptr_t lastUser = 0;
static int facadePort = 0;

/* Counts each picture and sets the bad-call flag when the port differs from the one GetPort handed
   out, the buffer or frame record is null, or the size is not four bytes per pixel (a 704 by 576
   picture must be 1622016 bytes); the last width, height and user value are kept for the final
   report. */
static void OnDisplay(int port, char* buffer, int size, PlayFrameInfo* frame, intptr_t user) {
    pthread_mutex_lock(&lock);
    ++pictures;
    if (port != facadePort || !buffer || !frame || size != frame->width * frame->height * 4) wrongPort = 1;
    if (frame) {
        lastWidth = frame->width;
        lastHeight = frame->height;
    }
    lastUser = user;
    pthread_mutex_unlock(&lock);
}

/* Reads the picture count under the lock so that polling never races with the callback. */
static int Pictures(void) {
    int n;
    pthread_mutex_lock(&lock);
    n = pictures;
    pthread_mutex_unlock(&lock);
    return n;
}

/* Waits (in 10 ms steps, 10 s at most) until `count` pictures were shown. */
static int WaitPictures(int count) {
    /* 1000 steps of 10 ms each give the 10 s bound; the result is 1 as soon as the count is
       reached and 0 on timeout. */
    struct timespec step = {0, 10 * 1000 * 1000};
    int i;
    for (i = 0; i < 1000; ++i) {
        if (Pictures() >= count) return 1;
        nanosleep(&step, NULL);
    }
    return 0;
}

/* Looks up one facade entry point, exiting with 2 when it is missing; the pointer is copied with
   memcpy because C has no defined conversion from void* to a function pointer. */
#define RESOLVE(name)                               \
    do {                                            \
        void* p = dlsym(lib, #name);                \
        if (!p) {                                   \
            fprintf(stderr, "missing %s\n", #name); \
            return 2;                               \
        }                                           \
        memcpy(&fn_##name, &p, sizeof p);           \
    } while (0)

int main(int argc, char** argv) {
    void* lib;
    int (*fn_QUDA_PLAY_InitLib)(void);
    int (*fn_QUDA_PLAY_CleanUp)(void);
    int (*fn_QUDA_PLAY_GetPort)(int, int*);
    int (*fn_QUDA_PLAY_FreePort)(int);
    int (*fn_QUDA_PLAY_OpenFile)(int, const char*);
    int (*fn_QUDA_PLAY_Play)(int, void*);
    int (*fn_QUDA_PLAY_Pause)(int, int);
    int (*fn_QUDA_PLAY_SetPlayPos)(int, float);
    float (*fn_QUDA_PLAY_GetPlayedPos)(int);
    int (*fn_QUDA_PLAY_GetFileTotalFramesNum)(int);
    int (*fn_QUDA_PLAY_GetPictureSize)(int, int*, int*);
    int (*fn_QUDA_PLAY_SetDisplayCallBack)(int, QUDA_FrameCallBack, intptr_t);
    int (*fn_QUDA_PLAY_CapturePicture)(int, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                       intptr_t, intptr_t);
    int (*fn_QUDA_PLAY_Destroy)(void);
    int port = 0;
    int width = 0;
    int height = 0;
    int shown;
    float pos;

    /* Exit code 2 marks a usage or loading failure, apart from the normal 0. */
    if (argc != 4) {
        fprintf(stderr, "usage: %s <libQUDA_PlayHub.so> <recording> <picture.bmp>\n", argv[0]);
        return 2;
    }
    /* RTLD_NOW resolves every symbol at load time, so a broken library fails here rather than
       partway through playback; RTLD_LOCAL keeps its symbols out of the global namespace. */
    lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 2;
    }
    RESOLVE(QUDA_PLAY_InitLib);
    RESOLVE(QUDA_PLAY_CleanUp);
    RESOLVE(QUDA_PLAY_GetPort);
    RESOLVE(QUDA_PLAY_FreePort);
    RESOLVE(QUDA_PLAY_OpenFile);
    RESOLVE(QUDA_PLAY_Play);
    RESOLVE(QUDA_PLAY_Pause);
    RESOLVE(QUDA_PLAY_SetPlayPos);
    RESOLVE(QUDA_PLAY_GetPlayedPos);
    RESOLVE(QUDA_PLAY_GetFileTotalFramesNum);
    RESOLVE(QUDA_PLAY_GetPictureSize);
    RESOLVE(QUDA_PLAY_SetDisplayCallBack);
    RESOLVE(QUDA_PLAY_CapturePicture);
    RESOLVE(QUDA_PLAY_Destroy);

    printf("init=%d\n", fn_QUDA_PLAY_InitLib());
    printf("getport=%d\n", fn_QUDA_PLAY_GetPort(0, &port));
    /* Set before the callback is registered, so the first OnDisplay call already compares against
       the right port. */
    facadePort = port;
    printf("port=%d\n", port);
    printf("open=%d\n", fn_QUDA_PLAY_OpenFile(port, argv[2]));
    printf("frames=%d\n", fn_QUDA_PLAY_GetFileTotalFramesNum(port));
    printf("callback=%d\n", fn_QUDA_PLAY_SetDisplayCallBack(port, OnDisplay, (intptr_t)&lock));
    printf("play=%d\n", fn_QUDA_PLAY_Play(port, NULL));
    /* Playback must have shown five pictures before the picture size is queried. */
    printf("shown=%d\n", WaitPictures(5));
    printf("size=%d\n", fn_QUDA_PLAY_GetPictureSize(port, &width, &height));
    printf("width=%d\nheight=%d\n", width, height);
    printf("pause=%d\n", fn_QUDA_PLAY_Pause(port, 1));
    /* Seeks to the middle of the recording while paused; the read-back position is printed with
       three decimals. */
    printf("seek=%d\n", fn_QUDA_PLAY_SetPlayPos(port, 0.5f));
    pos = fn_QUDA_PLAY_GetPlayedPos(port);
    printf("pos=%.3f\n", pos);
    /* Values 5 and 6: picture format (0 BMP) and file path. */
    printf("capture=%d\n", fn_QUDA_PLAY_CapturePicture(port, 0, 0, 0, 0, 0, (intptr_t)argv[3], 0, 0));
    /* After resuming, the wait target is three pictures beyond the count at this moment, so only
       pictures shown after the capture count. */
    printf("resume=%d\n", fn_QUDA_PLAY_Pause(port, 0));
    shown = Pictures();
    printf("more=%d\n", WaitPictures(shown + 3));
    printf("free=%d\n", fn_QUDA_PLAY_FreePort(port));
    /* Taken right after FreePort; "afterfree" reports how many pictures still arrived after the
       port was freed. */
    shown = Pictures();
    printf("cleanup=%d\n", fn_QUDA_PLAY_CleanUp());
    printf("destroy=%d\n", fn_QUDA_PLAY_Destroy());
    pthread_mutex_lock(&lock);
    printf("pictures=%d\nafterfree=%d\ncallbackwidth=%d\ncallbackheight=%d\nbadcall=%d\nuser=%d\n", pictures,
           pictures - shown, lastWidth, lastHeight, wrongPort, lastUser == (intptr_t)&lock);
    pthread_mutex_unlock(&lock);
    dlclose(lib);
    return 0;
}
