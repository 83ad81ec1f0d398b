/* libsensors' own start and end and nothing else: the floor of any process
   that reads sensors through libsensors with the system's configuration. */
#include <sensors/sensors.h>

int main(void)
{
    if (sensors_init(NULL) != 0)
        return 1;
    sensors_cleanup();
    return 0;
}
