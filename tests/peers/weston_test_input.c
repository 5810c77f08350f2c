/* A weston module that gives a headless compositor a pointer and a keyboard driven by a test.
 *
 * weston's headless back end has no input devices, so a test could not click or type into a
 * Wayland window under it. Loaded with --modules, this module adds a seat of its own and reads
 * commands, one a line, from the FIFO named by ORDANE_WESTON_INPUT:
 *   move X Y      the pointer to (X, Y) in the output's coordinates
 *   press, release  the left button
 *   key CODE      a key (a Linux input event code) pressed and released
 *   down CODE, up CODE  a key pressed, or released, alone (a modifier held over other keys)
 * The events enter the compositor exactly where a real device's do, so the window gets them
 * through its Wayland seat as it would from a mouse and a keyboard. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <libweston/libweston.h>
#include <wayland-server.h>

/* libweston exports these to its back ends without a public header. */
void weston_seat_init(struct weston_seat *seat, struct weston_compositor *ec, const char *seat_name);
void weston_seat_init_pointer(struct weston_seat *seat);
int weston_seat_init_keyboard(struct weston_seat *seat, struct xkb_keymap *keymap);
void notify_motion_absolute(struct weston_seat *seat, const struct timespec *time, double x, double y);
void notify_button(struct weston_seat *seat, const struct timespec *time, int32_t button,
                   enum wl_pointer_button_state state);
void notify_pointer_frame(struct weston_seat *seat);
void notify_key(struct weston_seat *seat, const struct timespec *time, uint32_t key,
                enum wl_keyboard_key_state state, enum weston_key_state_update update_state);

#define LEFT_BUTTON 0x110 /* BTN_LEFT */

struct test_input {
	struct weston_seat seat;
	int fd;
	char line[256];
	size_t length;
};

static void
run_command(struct test_input *input, const char *command)
{
	struct timespec now;
	double x, y;
	unsigned int key;

	weston_compositor_get_time(&now);
	if (sscanf(command, "move %lf %lf", &x, &y) == 2) {
		notify_motion_absolute(&input->seat, &now, x, y);
		notify_pointer_frame(&input->seat);
	} else if (strcmp(command, "press") == 0 || strcmp(command, "release") == 0) {
		notify_button(&input->seat, &now, LEFT_BUTTON,
			      command[0] == 'p' ? WL_POINTER_BUTTON_STATE_PRESSED
						: WL_POINTER_BUTTON_STATE_RELEASED);
		notify_pointer_frame(&input->seat);
	} else if (sscanf(command, "key %u", &key) == 1) {
		notify_key(&input->seat, &now, key, WL_KEYBOARD_KEY_STATE_PRESSED, STATE_UPDATE_AUTOMATIC);
		notify_key(&input->seat, &now, key, WL_KEYBOARD_KEY_STATE_RELEASED, STATE_UPDATE_AUTOMATIC);
	} else if (sscanf(command, "down %u", &key) == 1) {
		notify_key(&input->seat, &now, key, WL_KEYBOARD_KEY_STATE_PRESSED, STATE_UPDATE_AUTOMATIC);
	} else if (sscanf(command, "up %u", &key) == 1) {
		notify_key(&input->seat, &now, key, WL_KEYBOARD_KEY_STATE_RELEASED, STATE_UPDATE_AUTOMATIC);
	} else {
		fprintf(stderr, "weston-test-input: unknown command '%s'\n", command);
	}
}

static int
on_readable(int fd, uint32_t mask, void *data)
{
	struct test_input *input = data;
	char buffer[512];
	ssize_t n = read(fd, buffer, sizeof buffer);
	(void)mask;
	for (ssize_t i = 0; i < n; i++) {
		if (buffer[i] == '\n') {
			input->line[input->length] = '\0';
			run_command(input, input->line);
			input->length = 0;
		} else if (input->length + 1 < sizeof input->line) {
			input->line[input->length++] = buffer[i];
		}
	}
	return 0;
}

WL_EXPORT int
wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[])
{
	const char *path = getenv("ORDANE_WESTON_INPUT");
	struct test_input *input;
	(void)argc;
	(void)argv;
	if (path == NULL) {
		fprintf(stderr, "weston-test-input: ORDANE_WESTON_INPUT names no FIFO\n");
		return -1;
	}
	input = calloc(1, sizeof *input);
	if (input == NULL)
		return -1;
	/* Opened for writing too, so that the FIFO never reads as ended between two writers. */
	input->fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
	if (input->fd < 0) {
		fprintf(stderr, "weston-test-input: cannot open %s\n", path);
		free(input);
		return -1;
	}
	weston_seat_init(&input->seat, compositor, "test-seat");
	weston_seat_init_pointer(&input->seat);
	if (weston_seat_init_keyboard(&input->seat, NULL) < 0) {
		fprintf(stderr, "weston-test-input: no keyboard\n");
		return -1;
	}
	wl_event_loop_add_fd(wl_display_get_event_loop(compositor->wl_display), input->fd, WL_EVENT_READABLE,
			     on_readable, input);
	return 0;
}
