import styles from './PagePlaceholder.module.css';

export function PagePlaceholder({ heading }: { heading: string }) {
  return (
    <section className={styles.page} aria-label={heading}>
      <h2 className={styles.heading}>{heading}</h2>
    </section>
  );
}
